// @xmcl/installer's install of one version in a process of its own, so that its peak
// memory is its own: node xmcl_install.mjs SERVICES_JSON ROOT VERSION. All downloads share
// one connection pool (@xmcl/file-transfer's default agent, made once). Prints one JSON
// line: seconds, asset_seconds, peak_rss_kib.
import { getDefaultAgent } from '@xmcl/file-transfer';
import { installXmcl } from './install_world.mjs';

const [services, root, version] = [JSON.parse(process.argv[2]), process.argv[3], process.argv[4]];
const started = performance.now();
const { assetSeconds } = await installXmcl(services, root, version, undefined, { dispatcher: getDefaultAgent() });
const seconds = (performance.now() - started) / 1000;
console.log(JSON.stringify({ seconds, asset_seconds: assetSeconds, peak_rss_kib: process.resourceUsage().maxRSS }));
process.exit(0);
