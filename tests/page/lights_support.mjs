// Helpers shared by the page tests of the lights and their scenes.

// The light scenes a first start of the page uses: what it keeps until the operator changes them.
export const defaultScenes = {
  idle: { mode: 'white', brightness: 20, kelvin: 5000, hue: 285, saturation: 100 },
  photo: { mode: 'white', brightness: 65, kelvin: 5000, hue: 285, saturation: 100 },
  program: 'show',
  automatic: true,
  blackout: false,
  manual: 'idle',
};

// Opens the website's settings with the operator's code and waits for their lighting section.
export async function openLighting(page) {
  await page.click('#tab-settings');
  await page.fill('#admin-pin', '9274');
  await page.click('#admin-unlock');
  await page.waitForSelector('#lighting', { state: 'visible' });
}
