// The named views that tools/frame_screenshots.sh can take pictures of, besides the bare
// frame. A scene is:
//   prepare(call, home)  fills the home through the real commands before the page opens
//                        (call(cmd, args) is the test host's; home is the temporary home);
//   steps                what the user does once the frame is shown, in order:
//                        {click: CSS selector}, {type: text} (typed where the focus is)
//                        or {key: [Playwright key, X key name]} (pressed where it is);
//                        with `waitFor: selector` the next step waits for it to show, and
//                        `chromiumOnly` steps are not replayed in the real window (they
//                        need the fake services, which only the test host has behind it);
//   fakes                true: the fake online services (kivo-fakeservices) are behind
//                        the test host;
//   probe                [selector, x]: a point of the scene away from any text (and
//                        from shadows, which the two engines draw differently), x px
//                        from the element's left edge (from its right edge when x is
//                        negative) at half its height; the window's picture must show
//                        Chromium's colour there.
// The window half replays the steps with the real pointer and keyboard, clicking at the
// points Chromium found.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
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

// The catalogue with the library's instances. Chromium also searches the fake Modrinth
// with an empty query
// (`fakes`: kivo-fakeservices behind the test host); the real window has no fakes behind
// it and only opens the view.
SCENES.catalogue = {
  prepare: makeLibrary,
  fakes: true,
  steps: [
    { click: '.sidebar .nav-btn[aria-label="Каталог"]' },
    { click: '.search-bar .btn', chromiumOnly: true, waitFor: 'article.mod-card' },
  ],
  probe: ['div.segmented', 3],
};

// The instance page of the library's current instance, with something in every tab: mods
// (one switched off), a resource pack and a shader pack, a world, two servers, files of
// the game folder, a stored log with warnings and errors.
async function makeInstancePage(call, home) {
  await makeLibrary(call, home);
  const { id } = (await call('list_instances')).find((instance) => instance.name === LIBRARY[0][0]);
  const upload = (path, filename, bytes) =>
    call('upload_instance_file', { id, path, filename, dataBase64: Buffer.alloc(bytes, 7).toString('base64') });
  await upload('mods', 'sodium-fabric-0.5.11.jar', 812_000);
  await upload('mods', 'lithium-fabric-0.11.2.jar', 640_000);
  await upload('mods', 'fabric-api-0.92.2.jar', 2_100_000);
  await call('toggle_instance_content', { id, kind: 'mods', filename: 'lithium-fabric-0.11.2.jar', enabled: false });
  await upload('resourcepacks', 'Faithful 32x.zip', 5_400_000);
  await upload('shaderpacks', 'ComplementaryReimagined_r5.2.zip', 1_300_000);
  await upload('saves/Новый мир', 'level.dat', 2_400);
  await call('save_instance_server', { id, index: null, name: 'Хаб', address: 'hub.example.org' });
  await call('save_instance_server', { id, index: null, name: 'Мини-игры', address: 'play.example.com:25565' });
  await call('write_instance_file', { id, path: 'options.txt', content: 'lang:ru_ru\nfov:0.0\nrenderDistance:12\n' });
  const log = [
    '[12:00:00] [main/INFO]: Loading Minecraft 1.20.1 with Fabric Loader 0.15.11',
    '[12:00:01] [main/WARN]: Mod lithium is disabled',
    '[12:00:02] [Render thread/INFO]: Setting user: Steve',
    '[12:00:03] [Render thread/ERROR]: Failed to load texture: java.io.FileNotFoundException',
    '[12:00:04] [Render thread/INFO]: Sound engine started',
  ];
  const dir = join(home, '.rezedarozada', 'instances', id, '.minecraft', 'logs');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'latest.log'), `${log.join('\n')}\n`);
}

// Opens the current instance's page from the "continue" strip.
const OPEN_PAGE = [{ click: '.jump-card.selected .jump-main', waitFor: 'article.manager-row' }];
const instanceTab = (n, waitFor) => [...OPEN_PAGE, { click: `nav.manager-tabs button:nth-child(${n})`, waitFor }];

Object.assign(SCENES, {
  // The page with its content tab: mods, resource pack and shader pack.
  'instance-content': { prepare: makeInstancePage, steps: OPEN_PAGE, probe: ['article.manager-row', 6] },
  'instance-files': {
    prepare: makeInstancePage,
    steps: instanceTab(2, 'article.manager-file-row'),
    probe: ['.manager-file-table', 4],
  },
  'instance-worlds': {
    prepare: makeInstancePage,
    steps: instanceTab(3, 'h2.manager-subtitle'),
    probe: ['article.manager-row', 6],
  },
  // The stored log, chosen with the keyboard: the drop-down is the field before the filter.
  'instance-logs': {
    prepare: makeInstancePage,
    steps: [
      ...instanceTab(4),
      { click: '.manager-search input' },
      { key: ['Shift+Tab', 'shift+Tab'] },
      { key: ['ArrowDown', 'Down'], waitFor: '.manager-console .is-error' },
      { click: 'h1' },
    ],
    probe: ['.manager-console', 6],
  },
  'instance-share': {
    prepare: makeInstancePage,
    steps: instanceTab(5),
    probe: ['article.manager-share-card', 6],
  },
  // The settings dialog over the page.
  'instance-settings': {
    prepare: makeInstancePage,
    steps: [...OPEN_PAGE, { click: 'button.manager-icon-btn[title="Настройки инстанса"]' }],
    probe: ['section.manager-modal', 6],
  },
  // The file editor over the files tab (the search brings the file into view).
  'instance-editor': {
    prepare: makeInstancePage,
    steps: [
      ...instanceTab(2, 'article.manager-file-row'),
      { click: '.manager-search input' },
      { type: 'options' },
      { click: '.manager-file-name:has-text("options.txt")', waitFor: 'section.manager-editor' },
    ],
    probe: ['section.manager-modal', 6],
  },
});

// The settings, about and developer views with one offline account (the developer view
// in developer mode), each reached through its rail entry.
async function accountAndMode(call, developerMode) {
  await call('add_offline_account', { username: 'Steve' });
  const { config } = await call('get_bootstrap');
  await call('save_config', { config: { ...config, developer_mode: developerMode } });
}
const railEntry = (label) => ({ click: `.sidebar .nav-btn[aria-label="${label}"]` });

SCENES.settings = {
  prepare: (call) => accountAndMode(call, false),
  steps: [railEntry('Настройки')],
  probe: ['main.main section.card', 6],
};
SCENES.about = {
  prepare: (call) => accountAndMode(call, false),
  steps: [railEntry('О лаунчере')],
  probe: ['article.feature-card', 4],
};
SCENES.developer = {
  prepare: (call) => accountAndMode(call, true),
  steps: [railEntry('Разработчик')],
  probe: ['div.stat-card', 4],
};
