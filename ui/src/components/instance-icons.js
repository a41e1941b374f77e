// The 24 built-in instance icons: a gradient tile with a small drawing on top, in a
// 64 × 64 box. The instance service accepts exactly these ids (src/instances) and turns
// any other value into "grass"; the page falls back to "grass" the same way.
//
// A drawing is a list of SVG shapes, [tag, attributes]; the table is built once and every
// icon renders from it.

export const FALLBACK_ICON = 'grass';

const round = (n) => Math.round(n * 10) / 10;

// The points of a five-pointed star around (cx, cy), outer radius R, inner radius r,
// starting at the top and going clockwise.
function starPoints(cx, cy, R, r) {
  const points = [];
  for (let i = 0; i < 10; i += 1) {
    const angle = ((-90 + i * 36) * Math.PI) / 180;
    const radius = i % 2 === 0 ? R : r;
    points.push([round(cx + radius * Math.cos(angle)), round(cy + radius * Math.sin(angle))]);
  }
  return points;
}

const STAR = starPoints(32, 34, 21, 8.6);
const pointList = (points) => points.map(([x, y]) => `${x},${y}`).join(' ');

// A snowflake: six arms from the centre, each with a forked tip.
function snowflakeArms(cx, cy, length) {
  const segments = [];
  for (let i = 0; i < 6; i += 1) {
    const a = ((-90 + i * 60) * Math.PI) / 180;
    const tip = [cx + length * Math.cos(a), cy + length * Math.sin(a)];
    const fork = [cx + length * 0.62 * Math.cos(a), cy + length * 0.62 * Math.sin(a)];
    segments.push(`M${round(cx)} ${round(cy)}L${round(tip[0])} ${round(tip[1])}`);
    for (const side of [-1, 1]) {
      const b = a + (side * 40 * Math.PI) / 180;
      segments.push(`M${round(fork[0])} ${round(fork[1])}l${round(7 * Math.cos(b))} ${round(7 * Math.sin(b))}`);
    }
  }
  return segments.join('');
}

// Eight short rays around (cx, cy).
function sunRays(cx, cy, inner, outer) {
  const segments = [];
  for (let i = 0; i < 8; i += 1) {
    const a = (i * 45 * Math.PI) / 180;
    segments.push(
      `M${round(cx + inner * Math.cos(a))} ${round(cy + inner * Math.sin(a))}` +
        `L${round(cx + outer * Math.cos(a))} ${round(cy + outer * Math.sin(a))}`,
    );
  }
  return segments.join('');
}

const STROKE = { fill: 'none', 'stroke-linecap': 'round', 'stroke-linejoin': 'round' };

const ICONS = [
  {
    id: 'grass',
    label: 'Блок',
    colors: ['#a7f3a1', '#2f9e44'],
    drawing: [
      ['polygon', { points: '32,11 51,21 32,32 13,21', fill: '#d9f99d' }],
      ['polygon', { points: '13,21 32,32 32,53 13,42', fill: '#65a30d' }],
      ['polygon', { points: '51,21 32,32 32,53 51,42', fill: '#3f6212' }],
      ['rect', { x: 20, y: 34, width: 5, height: 5, fill: '#365314', opacity: '.55' }],
      ['rect', { x: 39, y: 38, width: 5, height: 5, fill: '#ecfccb', opacity: '.5' }],
    ],
  },
  {
    id: 'diamond',
    label: 'Алмаз',
    colors: ['#cffafe', '#06b6d4'],
    drawing: [
      ['polygon', { points: '21,15 43,15 54,28 32,53 10,28', fill: '#fff', opacity: '.94' }],
      ['polygon', { points: '10,28 25,28 32,53', fill: '#67e8f9', opacity: '.65' }],
      ['polygon', { points: '39,28 54,28 32,53', fill: '#0891b2', opacity: '.45' }],
      ['path', { d: 'M10 28H54M21 15L25 28L32 15L39 28L43 15', stroke: '#0e7490', 'stroke-width': 1.8, ...STROKE }],
    ],
  },
  {
    id: 'emerald',
    label: 'Изумруд',
    colors: ['#bbf7d0', '#059669'],
    drawing: [
      ['polygon', { points: '32,9 51,20 51,44 32,55 13,44 13,20', fill: '#fff', opacity: '.92' }],
      ['polygon', { points: '32,16 45,23.5 45,40.5 32,48 19,40.5 19,23.5', fill: '#34d399' }],
      ['polygon', { points: '32,16 45,23.5 32,31 19,23.5', fill: '#a7f3d0' }],
    ],
  },
  {
    id: 'heart',
    label: 'Сердце',
    colors: ['#fecdd3', '#e11d48'],
    drawing: [
      [
        'path',
        {
          d: 'M32 52C15 41 9 31 11.5 22.5C14 14 25.5 12 32 20.5C38.5 12 50 14 52.5 22.5C55 31 49 41 32 52Z',
          fill: '#fff',
          opacity: '.95',
        },
      ],
      ['ellipse', { cx: 21, cy: 24, rx: 5.5, ry: 3, transform: 'rotate(-40 21 24)', fill: '#fb7185', opacity: '.65' }],
    ],
  },
  {
    id: 'sword',
    label: 'Меч',
    colors: ['#e0e7ff', '#6366f1'],
    drawing: [
      ['polygon', { points: '24,36 46,14 52,12 50,18 28,40', fill: '#fff' }],
      ['polygon', { points: '50,18 52,12 28,40 26.5,38.5', fill: '#c7d2fe' }],
      ['path', { d: 'M18 34L30 46', stroke: '#f59e0b', 'stroke-width': 5, ...STROKE }],
      ['path', { d: 'M23 41L16 48', stroke: '#312e81', 'stroke-width': 5, ...STROKE }],
      ['circle', { cx: 14, cy: 50, r: 4, fill: '#fbbf24' }],
    ],
  },
  {
    id: 'pickaxe',
    label: 'Кирка',
    colors: ['#fde68a', '#d97706'],
    drawing: [
      ['path', { d: 'M42 22L17 50', stroke: '#78350f', 'stroke-width': 7, ...STROKE }],
      ['path', { d: 'M20 15Q40 8 50 30', stroke: '#fff', 'stroke-width': 7, ...STROKE }],
      ['circle', { cx: 39.5, cy: 18, r: 3.5, fill: '#fbbf24' }],
    ],
  },
  {
    id: 'shield',
    label: 'Щит',
    colors: ['#bfdbfe', '#2563eb'],
    drawing: [
      ['path', { d: 'M32 9L51 16V30C51 42 43 50.5 32 55C21 50.5 13 42 13 30V16Z', fill: '#fff', opacity: '.95' }],
      ['path', { d: 'M32 15L45.5 20V30.5C45.5 39.5 39.5 45.5 32 49C24.5 45.5 18.5 39.5 18.5 30.5V20Z', fill: '#60a5fa' }],
      ['path', { d: 'M29.5 21H34.5V29H41V34H34.5V44H29.5V34H23V29H29.5Z', fill: '#fff' }],
    ],
  },
  {
    id: 'crown',
    label: 'Корона',
    colors: ['#fef08a', '#f59e0b'],
    drawing: [
      ['polygon', { points: '14,42 12,21 23,31 32,17 41,31 52,21 50,42', fill: '#fff7cc' }],
      ['circle', { cx: 12, cy: 20, r: 3.5, fill: '#fff' }],
      ['circle', { cx: 32, cy: 16, r: 3.5, fill: '#fff' }],
      ['circle', { cx: 52, cy: 20, r: 3.5, fill: '#fff' }],
      ['rect', { x: 14, y: 41, width: 36, height: 8, rx: 2, fill: '#b45309' }],
      ['circle', { cx: 32, cy: 45, r: 3, fill: '#f59e0b' }],
    ],
  },
  {
    id: 'star',
    label: 'Звезда',
    colors: ['#fef9c3', '#eab308'],
    drawing: [
      ['polygon', { points: pointList(STAR), fill: '#fffbe6' }],
      // the right half: from the top point clockwise down to the inner point below the centre
      ['polygon', { points: pointList(STAR.slice(0, 6)), fill: '#facc15', opacity: '.55' }],
    ],
  },
  {
    id: 'moon',
    label: 'Луна',
    colors: ['#e0e7ff', '#4338ca'],
    drawing: [
      ['path', { d: 'M35 12A20 20 0 1 0 52 43A16 16 0 0 1 35 12Z', fill: '#fff' }],
      ['path', { d: 'M46 12L47.4 16.6L52 18L47.4 19.4L46 24L44.6 19.4L40 18L44.6 16.6Z', fill: '#fde68a' }],
      ['path', { d: 'M53 26L53.9 28.1L56 29L53.9 29.9L53 32L52.1 29.9L50 29L52.1 28.1Z', fill: '#fff' }],
    ],
  },
  {
    id: 'sun',
    label: 'Солнце',
    colors: ['#fef08a', '#f97316'],
    drawing: [
      ['path', { d: sunRays(32, 32, 15.5, 21.5), stroke: '#fff7cc', 'stroke-width': 4, ...STROKE }],
      ['circle', { cx: 32, cy: 32, r: 11, fill: '#fff7cc' }],
      ['circle', { cx: 32, cy: 32, r: 6.5, fill: '#fbbf24' }],
    ],
  },
  {
    id: 'flame',
    label: 'Пламя',
    colors: ['#fed7aa', '#ea580c'],
    drawing: [
      [
        'path',
        {
          d: 'M32 9C36 19 47 24 47 38C47 47.5 40.5 54 32 54C23.5 54 17 47.5 17 38C17 30 22 25.5 25.5 19.5C27 25.5 29 27.5 31 28.5C30.5 21.5 29.5 15.5 32 9Z',
          fill: '#fff7ed',
        },
      ],
      ['path', { d: 'M32 30C35.5 35 39.5 38.5 39.5 43.5C39.5 48.5 36 51.5 32 51.5C28 51.5 24.5 48.5 24.5 43.5C24.5 38.5 28.5 35 32 30Z', fill: '#fb923c' }],
    ],
  },
  {
    id: 'snow',
    label: 'Снег',
    colors: ['#e0f2fe', '#0284c7'],
    drawing: [
      ['path', { d: snowflakeArms(32, 32, 21), stroke: '#fff', 'stroke-width': 3.4, ...STROKE }],
      ['circle', { cx: 32, cy: 32, r: 4.5, fill: '#e0f2fe' }],
    ],
  },
  {
    id: 'leaf',
    label: 'Лист',
    colors: ['#dcfce7', '#16a34a'],
    drawing: [
      ['path', { d: 'M50 12C30 12 15 23 15 39C15 43.5 16.5 47 19 50C37 50 50 37 50 12Z', fill: '#f0fdf4' }],
      ['path', { d: 'M20 48Q33 35 46 17', stroke: '#16a34a', 'stroke-width': 2.6, ...STROKE }],
      ['path', { d: 'M20 48L13 55', stroke: '#14532d', 'stroke-width': 3.6, ...STROKE }],
    ],
  },
  {
    id: 'potion',
    label: 'Зелье',
    colors: ['#f5d0fe', '#a855f7'],
    drawing: [
      ['rect', { x: 27, y: 16, width: 10, height: 12, fill: '#fff', opacity: '.92' }],
      ['circle', { cx: 32, cy: 40, r: 15, fill: '#fff', opacity: '.92' }],
      ['path', { d: 'M19.5 40A12.5 12.5 0 0 0 44.5 40Z', fill: '#c084fc' }],
      ['circle', { cx: 28, cy: 46, r: 2.6, fill: '#f5d0fe' }],
      ['circle', { cx: 36.5, cy: 43.5, r: 1.8, fill: '#f5d0fe' }],
      ['rect', { x: 25.5, y: 10, width: 13, height: 7.5, rx: 2, fill: '#7e22ce' }],
    ],
  },
  {
    id: 'rocket',
    label: 'Ракета',
    colors: ['#e2e8f0', '#64748b'],
    drawing: [
      ['polygon', { points: '24,32 15,45 24,43', fill: '#f97316' }],
      ['polygon', { points: '40,32 49,45 40,43', fill: '#f97316' }],
      ['path', { d: 'M27 43H37L32 56Z', fill: '#fbbf24' }],
      ['path', { d: 'M32 8C41.5 16 42.5 30 40.5 43H23.5C21.5 30 22.5 16 32 8Z', fill: '#fff' }],
      ['circle', { cx: 32, cy: 26, r: 4.8, fill: '#38bdf8' }],
    ],
  },
  {
    id: 'planet',
    label: 'Планета',
    colors: ['#ddd6fe', '#7c3aed'],
    drawing: [
      ['circle', { cx: 32, cy: 32, r: 14.5, fill: '#ede9fe' }],
      ['circle', { cx: 26.5, cy: 27, r: 3.8, fill: '#c4b5fd' }],
      ['circle', { cx: 37.5, cy: 37.5, r: 2.7, fill: '#a78bfa' }],
      ['ellipse', { cx: 32, cy: 32, rx: 25, ry: 7, transform: 'rotate(-20 32 32)', stroke: '#fde68a', 'stroke-width': 3.2, fill: 'none' }],
    ],
  },
  {
    id: 'ghost',
    label: 'Призрак',
    colors: ['#f8fafc', '#94a3b8'],
    drawing: [
      [
        'path',
        {
          d: 'M17 50V30C17 20 23.5 12 32 12C40.5 12 47 20 47 30V50Q44.5 46 42 50Q39.5 54 37 50Q34.5 46 32 50Q29.5 54 27 50Q24.5 46 22 50Q19.5 54 17 50Z',
          fill: '#fff',
        },
      ],
      ['ellipse', { cx: 26.5, cy: 28, rx: 2.8, ry: 3.8, fill: '#334155' }],
      ['ellipse', { cx: 37.5, cy: 28, rx: 2.8, ry: 3.8, fill: '#334155' }],
      ['ellipse', { cx: 32, cy: 38, rx: 3, ry: 3.6, fill: '#64748b' }],
      ['circle', { cx: 22.5, cy: 35, r: 2.6, fill: '#fecdd3' }],
      ['circle', { cx: 41.5, cy: 35, r: 2.6, fill: '#fecdd3' }],
    ],
  },
  {
    id: 'castle',
    label: 'Замок',
    colors: ['#e7e5e4', '#78716c'],
    drawing: [
      ['path', { d: 'M32 25V10', stroke: '#fff', 'stroke-width': 1.8, ...STROKE }],
      ['polygon', { points: '32,10 43,13.5 32,17', fill: '#ef4444' }],
      ['path', { d: 'M13 53V24H19V29H23V24H29V29H35V24H41V29H45V24H51V53Z', fill: '#fff', opacity: '.94' }],
      ['path', { d: 'M26.5 53V43.5A5.5 5.5 0 0 1 37.5 43.5V53Z', fill: '#57534e' }],
      ['rect', { x: 18, y: 34, width: 5, height: 6.5, rx: 1, fill: '#a8a29e' }],
      ['rect', { x: 41, y: 34, width: 5, height: 6.5, rx: 1, fill: '#a8a29e' }],
    ],
  },
  {
    id: 'creeper',
    label: 'Крипер',
    colors: ['#bbf7d0', '#15803d'],
    drawing: [
      ['rect', { x: 13, y: 13, width: 38, height: 38, rx: 3, fill: '#dcfce7' }],
      ['rect', { x: 17, y: 44, width: 4, height: 4, fill: '#86efac' }],
      ['rect', { x: 43, y: 16, width: 5, height: 5, fill: '#4ade80' }],
      ['rect', { x: 19, y: 21, width: 9, height: 9, fill: '#14532d' }],
      ['rect', { x: 36, y: 21, width: 9, height: 9, fill: '#14532d' }],
      ['path', { d: 'M28 30H36V35H40V46H36V42H28V46H24V35H28Z', fill: '#14532d' }],
    ],
  },
  {
    id: 'eye',
    label: 'Око',
    colors: ['#ccfbf1', '#0f766e'],
    drawing: [
      ['path', { d: 'M9 32C17 19 47 19 55 32C47 45 17 45 9 32Z', fill: '#fff' }],
      ['circle', { cx: 32, cy: 32, r: 9.5, fill: '#14b8a6' }],
      ['circle', { cx: 32, cy: 32, r: 4.8, fill: '#042f2e' }],
      ['circle', { cx: 35.5, cy: 28.5, r: 2.2, fill: '#fff' }],
    ],
  },
  {
    id: 'compass',
    label: 'Компас',
    colors: ['#ffedd5', '#ea580c'],
    drawing: [
      ['circle', { cx: 32, cy: 32, r: 19.5, fill: '#fff7ed' }],
      ['polygon', { points: '32,15 37,32 27,32', fill: '#ef4444' }],
      ['polygon', { points: '27,32 37,32 32,49', fill: '#334155' }],
      ['circle', { cx: 32, cy: 32, r: 3.2, fill: '#f59e0b' }],
    ],
  },
  {
    id: 'chest',
    label: 'Сундук',
    colors: ['#fde68a', '#92400e'],
    drawing: [
      ['rect', { x: 11, y: 30, width: 42, height: 22, rx: 3, fill: '#92400e' }],
      ['path', { d: 'M11 32V25C11 18 17 13 24 13H40C47 13 53 18 53 25V32Z', fill: '#b45309' }],
      ['rect', { x: 11, y: 30, width: 42, height: 4.5, fill: '#451a03', opacity: '.55' }],
      ['rect', { x: 29, y: 13, width: 6, height: 39, fill: '#fbbf24' }],
      ['rect', { x: 26.5, y: 27, width: 11, height: 11, rx: 2, fill: '#fde68a' }],
      ['path', { d: 'M32 29.5A1.8 1.8 0 0 1 33 32.8V35.5H31V32.8A1.8 1.8 0 0 1 32 29.5Z', fill: '#451a03' }],
    ],
  },
  {
    id: 'book',
    label: 'Книга',
    colors: ['#fecaca', '#b91c1c'],
    drawing: [
      ['rect', { x: 17, y: 11, width: 32, height: 42, rx: 3, fill: '#fff' }],
      ['rect', { x: 14, y: 11, width: 9, height: 42, rx: 3, fill: '#ef4444' }],
      ['rect', { x: 28, y: 20, width: 15, height: 3, rx: 1.5, fill: '#fca5a5' }],
      ['rect', { x: 28, y: 27, width: 15, height: 3, rx: 1.5, fill: '#fca5a5' }],
      ['rect', { x: 28, y: 34, width: 11, height: 3, rx: 1.5, fill: '#fca5a5' }],
    ],
  },
];

// id -> {colors: [start, end], drawing}
export const INSTANCE_ICONS = Object.freeze(
  Object.fromEntries(ICONS.map(({ id, colors, drawing }) => [id, Object.freeze({ colors, drawing })])),
);

// The picker's choices, in the same order.
export const ICON_PICKER_OPTIONS = Object.freeze(ICONS.map(({ id, label }) => Object.freeze({ id, label })));

export function resolveIcon(icon) {
  return typeof icon === 'string' && Object.hasOwn(INSTANCE_ICONS, icon) ? icon : FALLBACK_ICON;
}
