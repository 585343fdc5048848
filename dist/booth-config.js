// Website default. In the Windows app the booth service answers this path itself with a
// script that sets Y4Native to true and hands back the saved booth settings.
'use strict';
window.Y4Native = false;
// The administrator code of the website version: four digits, checked inside the browser only.
window.Y4AdminCode = '9274';
