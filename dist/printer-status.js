// The printer's state on the page (Windows app only): the chosen queue's state and the button
// that starts a stopped printer again in the printer group of the settings tab, a mark on the
// "Admin" button while the guest view is shown and the printer needs a person, and the print
// jobs of the guest's sheets followed until they are on paper.
'use strict';
window.Y4PrinterStatus = (() => {
  'use strict';
  const native = window.Y4Runtime.native;
  const token = window.Y4Runtime.token;
  const byId = (id) => document.getElementById(id);

  const body = document.body;
  const stateLine = byId('printerStatus');
  const resumeButton = byId('resumePrinter');
  const resumeError = byId('resumeError');
  const options = byId('options');

  const pollMs = 2000;
  const texts = {
    unknown: 'Skrivarens status är okänd.',
    markPrefix: 'Skrivaren behöver tillsyn: ',
    resumeFailed: 'Kunde inte starta skrivaren igen.',
  };

  let asking = false;
  let timer = null;
  let resuming = false;
  // The jobs being followed: the page's job identifier and what to call with each new state.
  const followers = new Map();

  const settingsShown = () => body.dataset.view === 'studio' && body.dataset.tab === 'settings';
  const guestShown = () => body.dataset.view === 'guest';
  const wanted = () => native && (settingsShown() || guestShown() || followers.size > 0);

  // The mark on "Admin": visible, and named for assistive technology by what is wrong.
  function showMark(text) {
    let mark = byId('printerMark');
    if (!text) {
      mark?.remove();
      return;
    }
    if (!mark) {
      mark = document.createElement('span');
      mark.id = 'printerMark';
      mark.className = 'printer-mark';
      mark.setAttribute('role', 'img');
      mark.textContent = '!';
      options.append(mark);
    }
    mark.setAttribute('aria-label', texts.markPrefix + text);
    mark.title = texts.markPrefix + text;
  }

  function show(status) {
    stateLine.textContent = status.text || texts.unknown;
    resumeButton.hidden = status.state !== 'stopped';
    resumeButton.disabled = resuming;
    showMark(guestShown() && status.attention ? status.text : '');
  }

  function tellFollowers(status) {
    for (const [job, told] of [...followers]) {
      const entry = (status.jobs || []).find((j) => j.job === job) || null;
      let done = true;
      try {
        done = told(entry, status);
      } catch (error) {
        // A follower that fails stops following; the others go on.
      }
      if (done) followers.delete(job);
    }
  }

  async function ask() {
    if (asking) return;
    asking = true;
    let status;
    try {
      const answer = await fetch('/api/printer-status', { credentials: 'same-origin' });
      status = answer.ok ? await answer.json() : null;
    } catch (error) {
      status = null;
    } finally {
      asking = false;
    }
    if (!status || typeof status !== 'object') status = { state: 'unknown', text: texts.unknown, attention: false, jobs: [] };
    show(status);
    tellFollowers(status);
  }

  // Asks now and every two seconds while anything shows the state or a job is followed.
  function tick() {
    clearTimeout(timer);
    timer = null;
    if (!wanted()) {
      showMark('');
      return;
    }
    ask().finally(() => {
      if (timer === null && wanted()) timer = setTimeout(tick, pollMs);
    });
  }

  // Follows a print job: `told(job, status)` gets the job's entry of each answer (null while
  // the spooler does not list it yet) and returns true when it has heard enough.
  function follow(job, told) {
    if (!native) return;
    followers.set(job, told);
    if (timer === null && !asking) timer = setTimeout(tick, pollMs);
  }

  async function resume() {
    if (resuming) return;
    resuming = true;
    resumeButton.disabled = true;
    resumeError.textContent = '';
    try {
      const answer = await fetch('/api/printer-resume', {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'X-Y4-Token': token() },
      });
      if (!answer.ok) {
        const text = (await answer.text().catch(() => '')).trim();
        resumeError.textContent = text || texts.resumeFailed;
      }
    } catch (error) {
      resumeError.textContent = texts.resumeFailed;
    } finally {
      resuming = false;
      resumeButton.disabled = false;
      tick();
    }
  }

  resumeButton.hidden = true;
  if (!native) stateLine.hidden = true;
  resumeButton.addEventListener('click', resume);
  // A change of view or tab shows the state at once (or stops asking).
  new MutationObserver(() => tick()).observe(body, { attributes: true, attributeFilter: ['data-view', 'data-tab'] });
  tick();

  return { follow, refresh: tick };
})();
