// Readiness report to the booth display: the embedded window hears "y4-booth-ready" or
// "y4-booth-load-error"; a kiosk browser started by the booth confirms its start-up id.
'use strict';
(() => {
  'use strict';
  const token = window.Y4Runtime.token;
  const fallbackMs = 350;

  function stylesReady() {
    const style = getComputedStyle(document.documentElement);
    return (
      style.getPropertyValue('--plum').trim() !== '' &&
      style.getPropertyValue('--y4-studio-layout').trim() === 'ready'
    );
  }

  function isFunction(owner, name) {
    return Boolean(owner) && typeof owner[name] === 'function';
  }

  function controlsReady() {
    const snap = document.getElementById('snap');
    const start = document.getElementById('startGuest');
    return (
      Boolean(snap) &&
      typeof snap.onclick === 'function' &&
      Boolean(start) &&
      start.getBoundingClientRect().width > 0 &&
      isFunction(window.Y4Studio, 'show') &&
      isFunction(window.Y4Capture, 'prepare') &&
      isFunction(window.Y4Gallery, 'show') &&
      isFunction(window.Y4Scenes, 'beginPhoto') &&
      isFunction(window.Y4Admin, 'open')
    );
  }

  function confirmEdgeStart(id) {
    fetch(`/api/edge-ready?y4edge=${encodeURIComponent(id)}`, {
      method: 'POST',
      headers: { 'X-Y4-Token': token() },
    }).catch(() => {});
  }

  function report() {
    if (!window.Y4Runtime.native) return;
    const host = window.Y4Runtime.host();
    const edgeId = new URLSearchParams(location.search).get('y4edge');
    if (!host && edgeId === null) return;

    if (!stylesReady() || !controlsReady()) {
      if (host) host.postMessage('y4-booth-load-error');
      return;
    }

    let reported = false;
    const ready = () => {
      if (reported) return;
      reported = true;
      if (host) host.postMessage('y4-booth-ready');
      if (edgeId !== null) confirmEdgeStart(edgeId);
    };
    // A visible window paints within two frames; a hidden one may get no frames at all.
    requestAnimationFrame(() => requestAnimationFrame(ready));
    setTimeout(ready, fallbackMs);
  }

  document.addEventListener('DOMContentLoaded', report, { once: true });
})();
