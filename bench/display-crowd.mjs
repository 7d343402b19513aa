// A crowd of local clients on the application's server, in a process of its own, for
// bench/display-hostile.mjs: node bench/display-crowd.mjs PORT TOKEN OPTIONS_JSON (see
// tests/browser/crowd.mjs). Tells its parent once it has started; ends when told to.
import { crowdServer } from '../tests/browser/crowd.mjs';

const [port, token, options] = process.argv.slice(2);
const stop = crowdServer({ port: Number(port), token }, JSON.parse(options));
process.on('message', () => {
  stop();
  process.exit(0);
});
process.send('started');
