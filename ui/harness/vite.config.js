import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

const PAGE_DOCUMENT = fileURLToPath(new URL('../index.html', import.meta.url));
const PAGE_SCRIPT = '/src/main.js';

// The page's own document (its inline backdrop colours included), loading main.js of
// this folder instead of the page's script.
function pageDocument() {
  return {
    name: 'kivo-harness-document',
    transformIndexHtml: {
      order: 'pre',
      handler(source, { filename }) {
        if (!filename.endsWith('/harness/index.html')) return source;
        const html = readFileSync(PAGE_DOCUMENT, 'utf8');
        if (!html.includes(`src="${PAGE_SCRIPT}"`)) throw new Error(`${PAGE_DOCUMENT} no longer loads ${PAGE_SCRIPT}`);
        return html.replace(`src="${PAGE_SCRIPT}"`, 'src="./main.js"');
      },
    },
  };
}

// The view harness (main.js): served under /__harness/ by the harness's browser routes
// on the test host's origin, so the page's bridge reaches the real commands. Built into
// ui/dist-harness, never into the page that ships.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  plugins: [pageDocument(), vue()],
  base: '/__harness/',
  publicDir: false,
  build: {
    outDir: fileURLToPath(new URL('../dist-harness', import.meta.url)),
    emptyOutDir: true,
    target: 'es2020',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    // The harness, and the style fixture (style.html) with the page's sheet alone.
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL('index.html', import.meta.url)),
        style: fileURLToPath(new URL('style.html', import.meta.url)),
      },
    },
  },
});
