// The first request of the page. index.html loads this module on its own, before app.js, and
// it imports nothing, so the first screen is on its way while the other modules load;
// connection.js takes the answer for its first fetch.
export const firstScreen = fetch('/api/screen', { cache: 'no-store' });
// A failure is reported by whoever takes the answer; until then it is not an error.
firstScreen.catch(() => {});
