// What the recognition screen's browser tests share.
import { allViews, waitFor } from './harness.mjs';

// The centre button of the recognition screen's own tab bar, once it is there (the menu's tab
// bar, under the screen while it slides in, has a centre button too).
export function recognitionCentreButton(phone) {
  return waitFor('the centre button', async () => {
    const bars = allViews(await phone.screenJson()).filter((v) => v.kind === 'tabBar' &&
      allViews({ root: v }).some((item) => item.kind === 'tabBarItem' && item.title === 'Top 10'));
    const centres = bars.flatMap((bar) => allViews({ root: bar }))
      .filter((v) => v.kind === 'button' && (v.image === 'pulse' || v.image === 'close'));
    return centres.length === 1 ? centres[0] : null;
  });
}
