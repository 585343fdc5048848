// Sharing with the guests' phones (Windows app only): after a series is stored, the review
// shows the QR code of the series' link (and, when the operator named the booth's Wi-Fi, the
// code that joins it first) until the next guest starts a series; the settings tab's group
// "Delning till mobilen" turns the share listener on and off, picks its address and port,
// keeps the Wi-Fi name and password, and draws new links.
'use strict';
window.Y4Share = (() => {
  'use strict';
  const native = window.Y4Runtime.native;
  const token = window.Y4Runtime.token;
  const byId = (id) => document.getElementById(id);
  const body = document.body;

  const texts = {
    heading: 'Hämta bilderna i mobilen',
    wifiStep: '1. Anslut till fotobåsets wifi',
    linkStep: '2. Hämta bilderna',
    linkOnly: 'Skanna koden med mobilens kamera.',
    wifiAlt: 'QR-kod som ansluter mobilen till fotobåsets wifi',
    linkAlt: 'QR-kod med länken till dina bilder',
    legend: 'Delning till mobilen',
    enable: 'Dela bilder till mobilen',
    address: 'Adress som mobilerna når fotobåset på',
    noAddress: 'Ingen adress att välja. Anslut datorn till ett nätverk.',
    gone: ' (finns inte nu)',
    port: 'Port',
    wifiName: 'Wifinätets namn (valfritt)',
    wifiPassword: 'Wifilösenord',
    passwordKept: 'Sparat. Skriv ett nytt för att byta.',
    removePassword: 'Ta bort sparat lösenord',
    save: 'Spara delning',
    renew: 'Nya länkar',
    renewHint: 'Nya länkar gör att alla tidigare QR-koder slutar fungera.',
    renewed: 'Nya länkar är gjorda. Tidigare koder fungerar inte längre.',
    failed: 'Kunde inte nå fotobåsets tjänst.',
  };

  // --- Talking to the service ---------------------------------------------------------------

  async function command(path, payload) {
    const answer = await fetch(path, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'X-Y4-Token': token() },
      body: payload === undefined ? '' : JSON.stringify(payload),
    });
    if (!answer.ok) {
      const text = (await answer.text().catch(() => '')).trim();
      throw new Error(text || texts.failed);
    }
    return answer.status === 204 ? null : answer.json();
  }

  // The link and codes of a series: { link, code, wifi } or null (sharing off, the website,
  // a failure). Never rejects.
  async function linkFor(seriesId) {
    if (!native || typeof seriesId !== 'string') return null;
    try {
      const answer = await command('/api/share/link', { id: seriesId });
      if (!answer || typeof answer.link !== 'string' || typeof answer.code !== 'string') return null;
      return { link: answer.link, code: answer.code, wifi: typeof answer.wifi === 'string' ? answer.wifi : null };
    } catch (error) {
      return null;
    }
  }

  // The service's SVG shown as a picture: never put into the document as markup.
  function svgSource(svg) {
    return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  }

  // --- The review -----------------------------------------------------------------------------

  const review = byId('review');
  let codes = null;
  let shownFor = 0;  // which series' answer may still be shown

  function element(tag, props = {}, children = []) {
    const node = document.createElement(tag);
    Object.assign(node, props);
    node.append(...children);
    return node;
  }

  function buildCodes() {
    const wifiImage = element('img', { id: 'shareWifiCode', alt: texts.wifiAlt });
    const linkImage = element('img', { id: 'shareLinkCode', alt: texts.linkAlt });
    const wifiStep = element('figure', { id: 'shareWifiStep', hidden: true }, [
      wifiImage,
      element('figcaption', { textContent: texts.wifiStep }),
    ]);
    const linkCaption = element('figcaption', { id: 'shareLinkCaption' });
    const linkStep = element('figure', { id: 'shareLinkStep' }, [linkImage, linkCaption]);
    const block = element('section', { id: 'shareCodes', className: 'share-codes', hidden: true }, [
      element('h3', { textContent: texts.heading }),
      element('div', { className: 'share-steps' }, [wifiStep, linkStep]),
    ]);
    block.setAttribute('aria-label', texts.heading);
    review.append(block);
    return { block, wifiStep, wifiImage, linkImage, linkCaption };
  }

  function clearCodes() {
    shownFor += 1;
    if (!codes) return;
    codes.block.hidden = true;
    codes.wifiImage.removeAttribute('src');
    codes.linkImage.removeAttribute('src');
    codes.block.removeAttribute('data-link');
  }

  async function showCodes(seriesId) {
    const mine = ++shownFor;
    const shared = await linkFor(seriesId);
    if (!shared || mine !== shownFor) return;
    if (!codes) codes = buildCodes();
    codes.wifiStep.hidden = !shared.wifi;
    if (shared.wifi) codes.wifiImage.src = svgSource(shared.wifi);
    codes.linkImage.src = svgSource(shared.code);
    codes.linkCaption.textContent = shared.wifi ? texts.linkStep : texts.linkOnly;
    codes.block.dataset.link = shared.link;
    codes.block.hidden = false;
  }

  // The codes stay until the next guest starts a series.
  let captureState = body.dataset.captureState;
  new MutationObserver(() => {
    const now = body.dataset.captureState;
    if (now === 'capturing' && captureState !== 'capturing') clearCodes();
    captureState = now;
  }).observe(body, { attributes: true, attributeFilter: ['data-capture-state'] });

  if (native && review) {
    window.addEventListener('y4stored', (event) => {
      const id = event.detail && event.detail.id;
      if (typeof id === 'string') showCodes(id);
    });
  }

  // --- The settings tab -----------------------------------------------------------------------

  const grid = document.querySelector('#panel .settings-grid');
  let form = null;
  let asking = false;

  function field(label, input) {
    return [element('label', { htmlFor: input.id, textContent: label }), input];
  }

  function buildForm() {
    const enabled = element('input', { type: 'checkbox', id: 'shareEnabled' });
    const address = element('select', { id: 'shareAddress' });
    const port = element('input', { type: 'number', id: 'sharePort', min: 1, max: 65535, step: 1, inputMode: 'numeric' });
    const wifiName = element('input', { type: 'text', id: 'shareWifiName', maxLength: 32, autocomplete: 'off' });
    const wifiPassword = element('input', { type: 'password', id: 'shareWifiPassword', maxLength: 64, autocomplete: 'new-password' });
    const removePassword = element('input', { type: 'checkbox', id: 'shareRemovePassword' });
    const removeLabel = element('label', { className: 'check', hidden: true }, [removePassword, texts.removePassword]);
    const save = element('button', { type: 'button', id: 'shareSave', textContent: texts.save });
    const renew = element('button', { type: 'button', id: 'shareRenew', textContent: texts.renew });
    const state = element('small', { id: 'shareState' });
    state.setAttribute('role', 'status');
    const error = element('small', { id: 'shareError', className: 'resume-error' });
    error.setAttribute('role', 'alert');
    const set = element('fieldset', { id: 'shareSettings' }, [
      element('legend', { textContent: texts.legend }),
      element('label', { className: 'check' }, [enabled, texts.enable]),
      ...field(texts.address, address),
      ...field(texts.port, port),
      ...field(texts.wifiName, wifiName),
      ...field(texts.wifiPassword, wifiPassword),
      removeLabel,
      element('div', { className: 'field-actions' }, [save, renew]),
      element('small', { textContent: texts.renewHint }),
      state,
      error,
    ]);
    grid.append(set);
    save.addEventListener('click', saveSettings);
    renew.addEventListener('click', renewLinks);
    return { set, enabled, address, port, wifiName, wifiPassword, removePassword, removeLabel, save, renew, state, error };
  }

  function showStatus(status) {
    const saved = status.settings || {};
    form.state.textContent = status.text || '';
    form.enabled.checked = Boolean(saved.enabled);
    form.port.value = String(saved.port || 41877);
    form.wifiName.value = saved.wifiName || '';
    form.wifiPassword.value = '';
    form.wifiPassword.placeholder = saved.wifiPasswordSet ? texts.passwordKept : '';
    form.removeLabel.hidden = !saved.wifiPasswordSet;
    form.removePassword.checked = false;
    const options = (status.addresses || []).map((a) =>
      element('option', { value: a.address, textContent: `${a.interface} – ${a.address}` }),
    );
    if (saved.address && !options.some((o) => o.value === saved.address)) {
      options.unshift(element('option', { value: saved.address, textContent: saved.address + texts.gone }));
    }
    form.address.replaceChildren(...options);
    if (saved.address) form.address.value = saved.address;
    if (!options.length) form.state.textContent = [status.text, texts.noAddress].filter((t) => t).join(' ');
  }

  async function run(work) {
    if (asking) return;
    asking = true;
    form.save.disabled = true;
    form.renew.disabled = true;
    form.error.textContent = '';
    try {
      await work();
    } catch (error) {
      form.error.textContent = (error && error.message) || texts.failed;
    } finally {
      asking = false;
      form.save.disabled = false;
      form.renew.disabled = false;
    }
  }

  function refresh() {
    return run(async () => showStatus(await command('/api/share/status')));
  }

  function saveSettings() {
    const change = {
      enabled: form.enabled.checked,
      address: form.address.value || '',
      port: Number(form.port.value),
      wifiName: form.wifiName.value,
    };
    if (form.wifiPassword.value) change.wifiPassword = form.wifiPassword.value;
    else if (form.removePassword.checked) change.wifiPassword = '';
    return run(async () => showStatus(await command('/api/share/settings', change)));
  }

  function renewLinks() {
    return run(async () => {
      await command('/api/share/new-links');
      clearCodes();
      form.state.textContent = texts.renewed;
    });
  }

  const settingsShown = () => body.dataset.view === 'studio' && body.dataset.tab === 'settings';
  let wasShown = false;
  function followTab() {
    const shown = settingsShown() && Boolean(window.Y4Admin && window.Y4Admin.unlocked());
    if (shown && !wasShown) refresh();
    wasShown = shown;
  }

  if (native && grid) {
    form = buildForm();
    new MutationObserver(followTab).observe(body, { attributes: true, attributeFilter: ['data-view', 'data-tab'] });
    window.addEventListener('y4admin', followTab);
  }

  return { linkFor, refresh: () => (form ? refresh() : Promise.resolve()) };
})();
