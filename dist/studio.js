// Studio navigation: the three workspace tabs, the guest view with full screen and splash,
// the lock button and the runtime label.
'use strict';
window.Y4Studio = (() => {
  'use strict';
  const native = window.Y4Runtime.native;
  const root = document.documentElement;
  const body = document.body;
  const byId = (id) => document.getElementById(id);

  const sections = { test: byId('testPanel'), gallery: byId('galleryPanel'), settings: byId('panel') };
  const tabButtons = { test: byId('tab-test'), gallery: byId('tab-gallery'), settings: byId('tab-settings') };
  const booth = byId('booth');
  const splash = byId('splash');
  const displayMode = byId('guestDisplayMode');
  const fullscreenButton = byId('guestFullscreen');
  const startButton = byId('startGuest');
  const notice = byId('studioNotice');
  const lockButton = byId('studioLock');

  const splashMs = 1450;
  const reducedSplashMs = 180;
  let splashTimer = 0;
  let starting = false;

  const admin = () => window.Y4Admin;
  const capture = () => window.Y4Capture;
  const gallery = () => window.Y4Gallery;
  const isUnlocked = () => Boolean(admin() && admin().unlocked());
  const isGuest = () => body.dataset.view === 'guest';

  // A missing capture module has nothing to reset or prepare.
  function resetCapture() {
    const module = capture();
    return module && typeof module.reset === 'function' ? module.reset() !== false : true;
  }

  function callGallery(name) {
    const module = gallery();
    if (module && typeof module[name] === 'function') module[name]();
  }

  // --- Full screen --------------------------------------------------------------------------

  function fullscreenAvailable() {
    const allowed = document.fullscreenEnabled || document.webkitFullscreenEnabled;
    return Boolean(allowed && (root.requestFullscreen || root.webkitRequestFullscreen));
  }

  function inFullscreen() {
    return Boolean(document.fullscreenElement || document.webkitFullscreenElement);
  }

  function waitForPrefixedFullscreen() {
    return new Promise((resolve) => {
      const done = () => {
        document.removeEventListener('webkitfullscreenchange', done);
        document.removeEventListener('webkitfullscreenerror', done);
        clearTimeout(timer);
        resolve(inFullscreen());
      };
      const timer = setTimeout(done, 1000);
      document.addEventListener('webkitfullscreenchange', done);
      document.addEventListener('webkitfullscreenerror', done);
    });
  }

  async function requestFullscreen() {
    try {
      if (!fullscreenAvailable() || inFullscreen()) return false;
      if (root.requestFullscreen) {
        await root.requestFullscreen();
        return inFullscreen();
      }
      const entered = waitForPrefixedFullscreen();
      root.webkitRequestFullscreen();
      return await entered;
    } catch (error) {
      return false;
    }
  }

  async function leaveFullscreen() {
    if (!inFullscreen()) return;
    try {
      if (document.exitFullscreen) await document.exitFullscreen();
      else if (document.webkitExitFullscreen) document.webkitExitFullscreen();
    } catch (error) {
      // Leaving is best effort: the view changes either way.
    }
  }

  function updateFullscreenButton() {
    fullscreenButton.hidden = !(isGuest() && !inFullscreen() && !native && fullscreenAvailable());
    if (inFullscreen()) displayMode.hidden = true;
  }

  // --- Splash -------------------------------------------------------------------------------

  function hideSplash() {
    clearTimeout(splashTimer);
    splashTimer = 0;
    splash.hidden = true;
  }

  function playSplash() {
    hideSplash();
    // Showing the layer again restarts its stylesheet animation.
    void splash.offsetWidth;
    splash.hidden = false;
    const reduced = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    splashTimer = setTimeout(hideSplash, reduced ? reducedSplashMs : splashMs);
  }

  // --- Tabs ---------------------------------------------------------------------------------

  function show(tab = 'test') {
    if (!Object.hasOwn(sections, tab)) return false;
    const wasGuest = isGuest();
    if ((tab !== 'test' || wasGuest) && !isUnlocked()) return false;
    if (wasGuest && !resetCapture()) return false;
    if (wasGuest) {
      hideSplash();
      displayMode.hidden = true;
      leaveFullscreen();
    }
    const previous = body.dataset.tab;
    body.dataset.view = 'studio';
    body.dataset.tab = tab;
    booth.hidden = true;
    for (const [name, section] of Object.entries(sections)) {
      section.hidden = name !== tab;
      if (name === tab) tabButtons[name].setAttribute('aria-current', 'page');
      else tabButtons[name].removeAttribute('aria-current');
    }
    if (tab === 'gallery') callGallery('show');
    else if (previous === 'gallery') callGallery('hide');
    updateFullscreenButton();
    window.scrollTo(0, 0);
    if (wasGuest || previous !== tab) tabButtons[tab].focus({ preventScroll: true });
    if (wasGuest) reportView(false);
    return true;
  }

  function chooseTab(tab) {
    if (tab === 'test' || isUnlocked()) show(tab);
    else if (admin()) admin().open(tab);
  }

  // --- Guest view ---------------------------------------------------------------------------

  // Tells the service which view the booth shows, so that a booth started again after a crash
  // or a power cut comes back in the guest view. Leaving it needs the operator's session.
  function reportView(guest) {
    if (!native) return;
    fetch('/api/booth-view', {
      method: 'POST',
      credentials: 'same-origin',
      keepalive: true,
      headers: { 'Content-Type': 'application/json', 'X-Y4-Token': window.Y4Runtime.token() },
      body: JSON.stringify({ guest }),
    }).catch(() => {
      // The view stays as it is; only the next start may differ.
    });
  }

  function enterGuest() {
    for (const section of Object.values(sections)) section.hidden = true;
    callGallery('hide');
    body.dataset.view = 'guest';
    booth.hidden = false;
    playSplash();
    updateFullscreenButton();
    byId('snap').focus({ preventScroll: true });
    window.scrollTo(0, 0);
    const module = capture();
    if (module && typeof module.prepare === 'function') module.prepare();
    reportView(true);
  }

  // A booth that was in the guest view when it ended, or whose operator chose to always start
  // there, opens in it: the page starts locked, so the code still guards the way out. It runs
  // after the readiness check, which looks at the studio's controls.
  function resumeGuest() {
    const saved = window.Y4SavedSettings;
    const always = Boolean(saved && typeof saved === 'object' && saved.alwaysGuest === true);
    if (!native || !(window.Y4StartGuest === true || always) || isGuest()) return;
    if (isUnlocked() || !resetCapture()) return;
    enterGuest();
  }

  async function startGuest() {
    if (starting) return;
    starting = true;
    startButton.disabled = true;
    notice.hidden = true;
    // Browsers grant full screen only inside the click itself, before any request goes out.
    const fullscreen = requestFullscreen();
    try {
      if (isUnlocked() && !(await admin().lock())) {
        await fullscreen;
        await leaveFullscreen();
        notice.textContent = 'Kunde inte låsa arbetsytan. Försök igen.';
        notice.hidden = false;
        return;
      }
      if (!resetCapture()) {
        // Wait for the request to settle first, or the window could enter full screen later.
        await fullscreen;
        await leaveFullscreen();
        return;
      }
      enterGuest();
      const entered = await fullscreen;
      updateFullscreenButton();
      if (!entered && !inFullscreen() && !native && isGuest()) displayMode.hidden = false;
    } finally {
      starting = false;
      startButton.disabled = false;
    }
  }

  // --- Wiring -------------------------------------------------------------------------------

  for (const [tab, tabButton] of Object.entries(tabButtons)) {
    tabButton.addEventListener('click', () => chooseTab(tab));
  }
  startButton.addEventListener('click', startGuest);
  fullscreenButton.addEventListener('click', async () => {
    await requestFullscreen();
    updateFullscreenButton();
  });
  for (const name of ['fullscreenchange', 'webkitfullscreenchange']) {
    document.addEventListener(name, updateFullscreenButton);
  }
  lockButton.addEventListener('click', () => {
    if (admin()) admin().lock();
  });
  window.addEventListener('y4admin', (event) => {
    lockButton.hidden = !(event.detail && event.detail.unlocked);
  });

  const sourceHint = byId('sourceHint');
  const demoSource = byId('demoCamera');
  function updateSourceHint() {
    sourceHint.textContent = demoSource.checked
      ? 'Prova tre bilder utan att ansluta en kamera.'
      : 'Tillåt kameraåtkomst vid första användningen.';
  }
  for (const radio of document.querySelectorAll('input[name="testSource"]')) {
    radio.addEventListener('change', updateSourceHint);
  }
  updateSourceHint();

  byId('runtimeLabel').textContent = native ? window.Y4Runtime.text('runtimeLabel') : 'Webbversion';

  document.addEventListener('DOMContentLoaded', () => setTimeout(resumeGuest, 0));

  return { show, isGuest };
})();
