// The phone page of one series: offers "Dela" beside each picture where the phone's browser
// can share files, and hands the picture's file to the phone's share sheet.
'use strict';
(() => {
  'use strict';
  const state = document.getElementById('shareState');
  const texts = {
    failed: 'Kunde inte dela bilden. Spara den i stället.',
  };

  function canShareFiles() {
    if (typeof navigator.share !== 'function' || typeof navigator.canShare !== 'function') return false;
    try {
      return navigator.canShare({ files: [new File([new Uint8Array(1)], 'prov.jpg', { type: 'image/jpeg' })] });
    } catch (error) {
      return false;
    }
  }

  // The picture is fetched beforehand: the share sheet must open in the press itself.
  async function pictureFile(button) {
    const answer = await fetch(button.dataset.src, { credentials: 'omit' });
    if (!answer.ok) throw new Error(texts.failed);
    return new File([await answer.blob()], button.dataset.name, { type: 'image/jpeg' });
  }

  if (!canShareFiles()) return;
  for (const button of document.querySelectorAll('button.share')) {
    const file = pictureFile(button);
    file.catch(() => {});
    button.hidden = false;
    button.addEventListener('click', async () => {
      state.textContent = '';
      try {
        await navigator.share({ files: [await file] });
      } catch (error) {
        // The guest closing the share sheet is no failure.
        if (!error || error.name !== 'AbortError') state.textContent = texts.failed;
      }
    });
  }
})();
