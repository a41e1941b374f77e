// The named views that tools/frame_screenshots.sh can take pictures of, besides the bare
// frame. A scene is:
//   prepare(call, home)  fills the home through the real commands before the page opens
//                        (call(cmd, args) is the test host's; home is the temporary home);
//   steps                what the user does once the frame is shown, in order:
//                        {click: CSS selector} or {type: text} (typed where the focus is);
//                        with `waitFor: selector` the next step waits for it to show, and
//                        `chromiumOnly` steps are not replayed in the real window (they
//                        need the fake services, which only the test host has behind it);
//   probe                [selector, x]: a point of the scene away from any text (and
//                        from shadows, which the two engines draw differently), x px
//                        from the element's left edge (from its right edge when x is
//                        negative) at half its height; the window's picture must show
//                        Chromium's colour there.
// The window half replays the steps with the real pointer and keyboard, clicking at the
// points Chromium found.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// name, group, version, loader, notes, icon, created_at, last_played_at, playtime_seconds
const LIBRARY = [
  ['Выживание с модами', 'Моды', '1.20.1', 'fabric', 'Sodium и шейдеры', 'diamond', 1700000000, 1712000000, 26000],
  ['Скайблок', 'Моды', '1.21.1', 'neoforge', '', 'emerald', 1705000000, 1711000000, 5400],
  ['Творческий', '', '1.21.4', 'vanilla', '', 'grass', 1709000000, 0, 0],
  ['Старая школа', 'Классика', '1.8.9', 'optifine', 'PvP', 'sword', 1600000000, 1690000000, 180000],
  ['Техно-сборка', 'Моды', '1.20.1', 'forge', '', 'heart', 1702000000, 1706000000, 90000],
  ['Без версии', '', '', 'vanilla', '', 'grass', 1701000000, 0, 0],
];

async function clearLibrary(call) {
  for (const instance of await call('list_instances')) await call('delete_instance', { id: instance.id });
}

async function makeLibrary(call, home, entries = LIBRARY) {
  await clearLibrary(call);
  for (const [name, group, mc_version, loader, notes, icon, created_at, last_played_at, playtime_seconds] of entries) {
    const created = await call('create_instance', { request: { name, mc_version, loader, group, icon, notes } });
    const file = join(home, '.rezedarozada', 'instances', created.id, 'instance.json');
    const record = { ...JSON.parse(readFileSync(file, 'utf8')), created_at, last_played_at, playtime_seconds };
    writeFileSync(file, `${JSON.stringify(record, null, 2)}\n`);
  }
  const selected = (await call('list_instances')).find((instance) => instance.name === LIBRARY[0][0]);
  await call('select_instance', { id: selected.id });
  await call('add_offline_account', { username: 'Steve' });
}

export const SCENES = {
  // The home view: the "continue" strip above the library.
  library: {
    prepare: makeLibrary,
    steps: [],
    // right of the "•••" button: the icon's drop shadow reaches the card's left edge
    probe: ['.jump-card:not(.selected)', -6],
  },
  // The groups and tiles: a blank in the search field hides the strip and keeps them all.
  tiles: {
    prepare: makeLibrary,
    steps: [{ click: '.library-search input' }, { type: ' ' }],
    probe: ['.modrinth-instance-card:not(.selected)', 6],
  },
  // The create-or-import card open above the groups (two instances, so that the short
  // strip leaves the card in view).
  create: {
    prepare: (call, home) => makeLibrary(call, home, LIBRARY.slice(0, 2)),
    steps: [{ click: '.library-toolbar .btn:not(.secondary)' }],
    probe: ['section.card.sorva-create', 8],
  },
  // No instances at all: only the library's empty line.
  empty: {
    prepare: async (call) => {
      await clearLibrary(call);
      await call('add_offline_account', { username: 'Steve' });
    },
    steps: [],
    probe: ['.empty-state', 4],
  },
};

// The accounts view with one account of each kind, the second one active.
SCENES.accounts = {
  prepare: async (call) => {
    await call('add_offline_account', { username: 'Steve' });
    const { config } = await call('get_bootstrap');
    const account = (type, username) => ({ type, username, uuid: '', token: '', refresh_token: '', is_admin: false });
    const accounts = [...config.accounts, account('microsoft', 'Alex'), account('elyby', 'Ely'), account('kivoaccount', 'kivo')];
    await call('save_config', { config: { ...config, accounts, selected_account: 1 } });
  },
  steps: [{ click: '.sidebar .nav-btn[aria-label="Аккаунты"]' }],
  probe: ['article.account-row:not(.selected)', 4],
};

// The catalogue with the library's instances, before a search.
SCENES.catalogue = {
  prepare: makeLibrary,
  steps: [{ click: '.sidebar .nav-btn[aria-label="Каталог"]' }],
  probe: ['div.segmented', 3],
};
