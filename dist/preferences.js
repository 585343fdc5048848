// Booth preferences: restores the settings the service saved into local storage before the
// other modules read them, and sends changed settings back while the operator is unlocked.
'use strict';
window.Y4Preferences = (() => {
  'use strict';
  const token = window.Y4Runtime.token;
  const failedText = 'Kunde inte spara inställningarna på datorn.';
  const saveTimeoutMs = 4000;

  let stored = '';
  let dirty = false;
  let running = null;

  function restore() {
    const saved = window.Y4SavedSettings;
    if (!saved || typeof saved !== 'object') return;
    try {
      localStorage.setItem('autoPrint', String(saved.autoPrint));
      localStorage.setItem('cameraLabel', String(saved.cameraLabel ?? ''));
      localStorage.setItem('y4-light-scenes-v2', JSON.stringify(saved.lights));
    } catch (error) {
      // Without local storage the page runs on its defaults.
    }
    // Settings of an earlier version lack the start preference: unchanged, they still compare
    // equal to what the page would send.
    stored = JSON.stringify({ ...saved, alwaysGuest: saved.alwaysGuest === true });
  }

  function storedLights() {
    try {
      const lights = JSON.parse(localStorage.getItem('y4-light-scenes-v2') || 'null');
      return lights && typeof lights === 'object' ? lights : undefined;
    } catch (error) {
      return undefined;
    }
  }

  function currentSettings() {
    let cameraLabel = '';
    try {
      cameraLabel = localStorage.getItem('cameraLabel') || '';
    } catch (error) {
      cameraLabel = '';
    }
    const auto = document.getElementById('auto');
    const scenes = window.Y4Scenes;
    const lights = scenes && typeof scenes.settings === 'function' ? scenes.settings() : storedLights();
    const always = document.getElementById('alwaysGuest');
    return { cameraLabel, autoPrint: Boolean(auto && auto.checked), lights, alwaysGuest: Boolean(always && always.checked) };
  }

  function showFailure() {
    const line = document.getElementById('admin-panel-error');
    if (line) line.textContent = failedText;
  }

  // Sends one settings text; true when the service stored it.
  async function send(text) {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), saveTimeoutMs);
    try {
      const answer = await fetch('/api/booth-settings', {
        method: 'POST',
        credentials: 'same-origin',
        keepalive: true,
        signal: abort.signal,
        headers: { 'Content-Type': 'application/json', 'X-Y4-Token': token() },
        body: text,
      });
      return answer.ok;
    } catch (error) {
      return false;
    } finally {
      clearTimeout(timer);
    }
  }

  async function run() {
    // Let the current script step finish, so changes made together travel together.
    await Promise.resolve();
    while (dirty) {
      dirty = false;
      const settings = currentSettings();
      // Nothing to compare with before the light scenes exist: the service needs them whole.
      if (!settings.lights) return;
      const text = JSON.stringify(settings);
      if (text === stored) continue;
      if (!(await send(text))) {
        showFailure();
        return;
      }
      stored = text;
    }
  }

  function start() {
    // The promise covers the follow-up save too, so a caller that waits sees its change stored.
    running = run()
      .catch(showFailure)
      .then(() => {
        running = null;
        return dirty ? start() : undefined;
      });
    return running;
  }

  function save() {
    const admin = window.Y4Admin;
    if (!window.Y4Runtime.native || !admin || !admin.unlocked()) return undefined;
    dirty = true;
    return running || start();
  }

  // "Starta alltid i gästläget" is the booth's own: the website has no start to choose.
  function wireAlwaysGuest() {
    const always = document.getElementById('alwaysGuest');
    if (!always) return;
    const saved = window.Y4SavedSettings;
    always.checked = Boolean(saved && typeof saved === 'object' && saved.alwaysGuest === true);
    const fieldset = always.closest('fieldset');
    if (!window.Y4Runtime.native && fieldset) fieldset.hidden = true;
    always.addEventListener('change', () => save());
  }

  restore();
  wireAlwaysGuest();

  return { save };
})();
