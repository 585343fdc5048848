// The runtime switch (Windows app or website), the system's texts, the booth token and the embedded window's
// message channel, the light preview and what keeps the administrator button closed. The other scripts ask these here and nowhere else.
'use strict';
window.Y4Runtime = (() => {
  'use strict';
  const native = window.Y4Native === true;
  const root = document.documentElement;

  // The booth display opens the page with the token in the fragment. Keep it for the tab and
  // take it out of the address, so a reload works and the token never shows.
  function takeToken() {
    if (!native) return;
    let token = location.hash.replace(/^#/, '');
    try {
      if (!token) token = sessionStorage.getItem('token') || '';
      sessionStorage.setItem('token', token);
    } catch (error) {
      // Storage refused: requests then carry an empty token and the service refuses them.
    }
    history.replaceState(history.state, '', location.pathname + location.search);
  }

  // The booth token this tab took in; empty on the website or when storage is refused.
  function token() {
    try {
      return sessionStorage.getItem('token') || '';
    } catch (error) {
      return '';
    }
  }

  // The embedded booth window's message channel to the booth, when the page runs in one.
  function host() {
    return (window.chrome && window.chrome.webview) || null;
  }

  function sceneColor(scene) {
    const brightness = Number(scene.brightness) || 0;
    if (scene.mode === 'off' || brightness === 0) return '#3d3641';
    if (scene.mode === 'color') {
      const lightness = 18 + 0.37 * brightness;
      return `hsl(${Number(scene.hue) || 0} ${Number(scene.saturation) || 0}% ${lightness}%)`;
    }
    const kelvin = Number(scene.kelvin);
    if (kelvin < 4500) return '#ffe4b9';
    if (kelvin > 6500) return '#deefff';
    return '#fffaf1';
  }

  function sceneLabel(scene) {
    const kinds = { off: 'Släckt', color: 'Färgat' };
    return `${kinds[scene.mode] ?? 'Vitt'} ljus vid ${scene.brightness} procent`;
  }

  let last;

  function previewLight(scene) {
    last = { ...scene };
    const color = sceneColor(last);
    root.style.setProperty('--scene-color', color);
    const preview = document.getElementById('lightPreview');
    if (preview) {
      preview.style.backgroundColor = color;
      preview.setAttribute('aria-label', sceneLabel(last));
    }
    window.dispatchEvent(new CustomEvent('y4scene', { detail: { ...last } }));
  }

  // The administrator button stays closed while anything holds it: a series, a print, the lock
  // that a reload sends. Each holder names its reason; the button opens when none is left.
  const optionsHolds = new Set();

  function holdOptions(reason, held) {
    if (held) optionsHolds.add(reason);
    else optionsHolds.delete(reason);
    const options = document.getElementById('options');
    if (options) options.disabled = optionsHolds.size > 0;
  }

  // The page's texts that name the system the booth runs on, one table per system: the
  // Windows app's, and what the Linux booth names instead. The service's first script says
  // which system it is (Y4Platform); the website and the Windows app use the first table.
  const platformTexts = Object.freeze({
    windows: Object.freeze({
      runtimeLabel: 'Windows-app',
      lightsSilent: 'Windows svarade inte på ljuskommandot.',
      printQueue: 'Windows utskriftskö',
    }),
    linux: Object.freeze({
      runtimeLabel: 'Linux-app',
      lightsSilent: 'Datorn svarade inte på ljuskommandot.',
      printQueue: 'Utskriftskö i CUPS',
    }),
  });
  const platform = native && window.Y4Platform === 'linux' ? 'linux' : 'windows';
  const text = (name) => platformTexts[platform][name];

  takeToken();
  root.dataset.runtime = native ? 'windows' : 'web';

  return {
    native,
    platform,
    platformTexts,
    text,
    token,
    host,
    previewLight,
    holdOptions,
    scene: () => (last === undefined ? undefined : { ...last }),
  };
})();
