import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// The page ships as exactly four files (the document, one script, one style sheet and
// the logo) that the build embeds into the program, so nothing may be split off,
// inlined as data or copied from a public folder.
export default defineConfig({
  plugins: [vue()],
  // Vue's own build switches: every component is written with <script setup>, so the
  // Options API and the developer-tools hooks are left out of the script.
  define: {
    __VUE_OPTIONS_API__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
  },
  base: '/',
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        // One style sheet, named after the page's entry like the script.
        assetFileNames: (asset) =>
          asset.name && asset.name.endsWith('.css') ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
});
