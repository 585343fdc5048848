// The administrator lock: the code dialog with its keypad, the session with the booth service,
// the automatic lock after ten minutes and leaving the booth.
'use strict';
window.Y4Admin = (() => {
  'use strict';
  const native = window.Y4Runtime.native;
  const token = window.Y4Runtime.token;
  const openKey = 'y4-admin-open';
  const autoLockMs = 10 * 60 * 1000;
  // The service ends its session at the same ten minutes, so a lock that did not go through
  // is tried again until it does.
  const autoLockRetryMs = 15 * 1000;
  const tabs = ['settings', 'gallery', 'test'];
  const codeLength = 4;
  // The website has no service behind it: its code is a page setting (booth-config.js).
  const webCode = /^[0-9]{4}$/.test(String(window.Y4AdminCode)) ? String(window.Y4AdminCode) : '9274';

  let unlocked = false;
  let requested = 'settings';
  let autoLock = 0;
  let pending = false;

  function element(tag, attributes = {}, text = '') {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    if (text) node.textContent = text;
    return node;
  }

  function button(id, text, extra = {}) {
    return element('button', { type: 'button', id, ...extra }, text);
  }

  function feedback(id) {
    return element('p', { id, class: 'admin-feedback', role: 'alert' });
  }

  // --- The two dialogs and the controls in the settings panel -------------------------------

  const codeDialog = element('dialog', { id: 'admin-dialog', class: 'admin-modal', 'aria-labelledby': 'admin-title' });
  const form = element('form', { id: 'admin-form', autocomplete: 'off' });
  const pin = element('input', {
    id: 'admin-pin',
    type: 'password',
    inputmode: 'none',
    autocomplete: 'off',
    pattern: '[0-9]{4}',
    maxlength: String(codeLength),
    required: '',
  });
  const keypad = element('div', { id: 'admin-keypad', role: 'group', 'aria-label': 'Sifferknappar' });
  const codeError = feedback('admin-error');
  const cancel = button('admin-cancel', 'Tillbaka');
  const unlockButton = element('button', { type: 'submit', id: 'admin-unlock', class: 'primary' }, 'Öppna');
  const codeActions = element('div', { class: 'admin-actions' });
  codeActions.append(cancel, unlockButton);
  form.append(
    element('h2', { id: 'admin-title' }, 'Öppna administration'),
    element('label', { for: 'admin-pin' }, 'Fyrsiffrig kod'),
    pin,
    keypad,
    codeError,
    codeActions,
  );
  codeDialog.append(form);

  const exitDialog = element('dialog', {
    id: 'admin-exit-dialog',
    class: 'admin-modal',
    'aria-labelledby': 'admin-exit-title',
  });
  const exitError = feedback('admin-exit-error');
  const stay = button('admin-stay', 'Tillbaka');
  const confirmExit = button('admin-confirm-exit', 'Avsluta', { class: 'primary' });
  const exitActions = element('div', { class: 'admin-actions' });
  exitActions.append(stay, confirmExit);
  exitDialog.append(element('h2', { id: 'admin-exit-title' }, 'Avsluta fotobåset?'), exitError, exitActions);

  document.body.append(codeDialog, exitDialog);

  const panel = document.getElementById('panel');
  const controls = element('div', { class: 'admin-controls' });
  const lockButton = button('admin-lock', 'Lås');
  const exitButton = button('admin-exit', 'Avsluta fotobåset');
  controls.append(lockButton, exitButton);
  const panelError = feedback('admin-panel-error');
  const heading = panel && panel.querySelector('h2');
  if (heading) heading.after(controls, panelError);

  const trigger = document.getElementById('options');

  // --- The keypad ---------------------------------------------------------------------------

  function keyPressed(key) {
    if (pending) return;
    const text = pin.value;
    let start = pin.selectionStart ?? text.length;
    const end = pin.selectionEnd ?? text.length;
    let caret = start;
    if (key === 'Radera') {
      if (start === end) start = Math.max(0, start - 1);
      pin.value = text.slice(0, start) + text.slice(end);
      caret = start;
    } else if (text.length - (end - start) < codeLength) {
      pin.value = text.slice(0, start) + key + text.slice(end);
      caret = start + 1;
    } else {
      caret = end;
    }
    pin.focus();
    pin.setSelectionRange(caret, caret);
  }

  for (const key of ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'Radera']) {
    const extra = key === 'Radera' ? { 'aria-label': 'Radera föregående siffra' } : {};
    const keyButton = element('button', { type: 'button', ...extra }, key);
    keyButton.addEventListener('click', () => keyPressed(key));
    keypad.append(keyButton);
  }

  pin.addEventListener('input', () => {
    const digits = pin.value.replace(/[^0-9]/g, '');
    if (digits !== pin.value) pin.value = digits;
  });

  // --- Talking to the service ---------------------------------------------------------------

  // Resolves to { ok, status, text }; rejects only when the request itself failed.
  async function send(command, body) {
    if (!native) {
      if (command === 'unlock' && body.pin !== webCode) {
        return { ok: false, status: 401, text: 'Fel kod. Försök igen.' };
      }
      return { ok: true, status: 204, text: '' };
    }
    const answer = await fetch(`/api/admin/${command}`, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'X-Y4-Token': token() },
      body: JSON.stringify(body),
    });
    return { ok: answer.ok, status: answer.status, text: await answer.text() };
  }

  function remember(open) {
    if (!native) return;
    try {
      if (open) sessionStorage.setItem(openKey, '1');
      else sessionStorage.removeItem(openKey);
    } catch (error) {
      // Without session storage a reload cannot hand the session back; it ends by itself.
    }
  }

  function savePreferences() {
    const preferences = window.Y4Preferences;
    return preferences && typeof preferences.save === 'function' ? preferences.save() : undefined;
  }

  function listPrinters() {
    if (native && typeof window.printers === 'function') window.printers();
  }

  // Another module's fault must not undo or misreport a change of access that has already
  // happened: the browser reports it and the change goes on.
  function callOut(action) {
    try {
      action();
    } catch (error) {
      if (typeof window.reportError === 'function') window.reportError(error);
      else console.error(error);
    }
  }

  function showTab(tab) {
    const studio = window.Y4Studio;
    if (studio && typeof studio.show === 'function') studio.show(tab);
  }

  // --- Lock state ---------------------------------------------------------------------------

  function showAccess(open) {
    unlocked = open;
    remember(open);
    if (trigger) trigger.setAttribute('aria-expanded', String(open));
    panelError.textContent = '';
    clearTimeout(autoLock);
    autoLock = 0;
    if (open) autoLock = setTimeout(lockAutomatically, autoLockMs);
    else if (exitDialog.open) exitDialog.close();
    window.dispatchEvent(new CustomEvent('y4admin', { detail: { unlocked: open } }));
    callOut(() => showTab(open ? requested : 'test'));
    if (open) callOut(savePreferences);
    callOut(listPrinters);
  }

  function open(tab = 'settings') {
    const capture = window.Y4Capture;
    if (capture && typeof capture.busy === 'function' && capture.busy()) return;
    requested = tabs.includes(tab) ? tab : 'settings';
    if (unlocked) {
      showTab(requested);
      return;
    }
    if (codeDialog.open) return;
    codeError.textContent = '';
    pin.value = '';
    codeDialog.showModal();
    pin.focus();
  }

  async function unlock(event) {
    event.preventDefault();
    if (pending) return;
    pending = true;
    unlockButton.disabled = true;
    let opened = false;
    let failure = '';
    try {
      const answer = await send('unlock', { pin: pin.value });
      opened = answer.ok;
      if (!opened) failure = answer.text.trim() || 'Kunde inte öppna administrationen.';
    } catch (error) {
      failure = error.message;
    }
    pin.value = '';
    pending = false;
    unlockButton.disabled = false;
    if (opened) {
      codeDialog.close();
      showAccess(true);
    } else {
      codeError.textContent = failure;
      if (codeDialog.open) pin.focus();
    }
  }

  async function lock() {
    if (!unlocked) return true;
    if (pending) return false;
    pending = true;
    let answer = null;
    try {
      await savePreferences();
      answer = await send('lock', {});
    } catch (error) {
      // Unreachable service: stay unlocked and say so below.
    } finally {
      pending = false;
    }
    // 401: the service had already forgotten the session, so the page is locked too.
    if (answer && (answer.ok || answer.status === 401)) {
      showAccess(false);
      return true;
    }
    panelError.textContent = 'Kunde inte låsa administrationen. Försök igen.';
    return false;
  }

  async function lockAutomatically() {
    autoLock = 0;
    if (await lock()) return;
    // Refused, unreachable, or another request (an exit) was on its way.
    if (unlocked && !autoLock) autoLock = setTimeout(lockAutomatically, autoLockRetryMs);
  }

  async function leave() {
    if (pending) return;
    pending = true;
    confirmExit.disabled = true;
    let answer = null;
    try {
      await savePreferences();
      answer = await send('exit', {});
    } catch (error) {
      // Unreachable service: the booth keeps running and says so below.
    }
    pending = false;
    confirmExit.disabled = false;
    if (answer && answer.status === 401) {
      showAccess(false);
      callOut(() => open('settings'));
    } else if (!answer || !answer.ok) {
      exitError.textContent = 'Kunde inte avsluta. Försök igen.';
    } else {
      clearTimeout(autoLock);
      autoLock = 0;
      exitDialog.close();
      if (panel) panel.hidden = true;
      const status = document.getElementById('status');
      if (status) status.textContent = 'Fotobåset avslutas.';
    }
  }

  // --- Handlers -----------------------------------------------------------------------------

  form.addEventListener('submit', unlock);
  // The close event comes a task after the dialog has gone; the field is emptied at once so no
  // digits stay readable in between. By then the dialog may have been opened again, and the
  // field holds the new digits.
  codeDialog.addEventListener('close', () => {
    if (!codeDialog.open) pin.value = '';
  });
  codeDialog.addEventListener('cancel', (event) => {
    if (pending) event.preventDefault();
    else pin.value = '';
  });
  exitDialog.addEventListener('cancel', (event) => {
    if (pending) event.preventDefault();
  });
  cancel.addEventListener('click', () => {
    if (pending) return;
    pin.value = '';
    codeDialog.close();
  });
  if (trigger) {
    trigger.addEventListener('click', () => {
      if (!pending) open('settings');
    });
  }
  lockButton.addEventListener('click', () => {
    if (!pending) lock();
  });
  exitButton.addEventListener('click', () => {
    if (pending || !unlocked) return;
    exitError.textContent = '';
    exitDialog.showModal();
    stay.focus();
  });
  stay.addEventListener('click', () => {
    if (!pending) exitDialog.close();
  });
  confirmExit.addEventListener('click', leave);

  if (!native) exitButton.hidden = true;

  // A reload while unlocked: end the old session, start locked and read the printers again.
  function lockAfterReload() {
    let wasOpen = false;
    try {
      wasOpen = sessionStorage.getItem(openKey) !== null;
    } catch (error) {
      wasOpen = false;
    }
    if (!native || !wasOpen) return;
    window.Y4Runtime.holdOptions('reload-lock', true);
    send('lock', {})
      .then(() => remember(false), () => {})
      .finally(() => {
        window.Y4Runtime.holdOptions('reload-lock', false);
        const refresh = document.getElementById('refreshPrint');
        if (refresh) refresh.click();
      });
  }

  lockAfterReload();

  return {
    open,
    lock,
    unlocked: () => unlocked,
  };
})();
