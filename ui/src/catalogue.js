// The catalogue view's rules: what it installs into (the target instance with its game
// version and loader) and how a result is named, keyed and described. The token the
// maker's catalogue gets is accounts.js's catalogueToken.
import { currentInstance } from './helpers.js';

export const NO_TARGET_TEXT = 'Сначала создай и выбери инстанс.';

// The Modrinth project types the view offers.
export const PROJECT_TYPES = Object.freeze([
  { value: 'mod', label: 'Моды' },
  { value: 'resourcepack', label: 'Ресурспаки' },
  { value: 'shader', label: 'Шейдеры' },
]);

const filled = (value) => value !== undefined && value !== null && value !== '';
const firstFilled = (...values) => values.find(filled);

// The instance installs go into (the selected one, else the first, else null), and the
// game version and loader searches and installs are narrowed to: the instance's own,
// else the last ones the launcher used, else none and "vanilla".
export function catalogueTarget(config, instances) {
  const instance = currentInstance(config, instances);
  return {
    instance,
    version: String(firstFilled(instance?.mc_version, config?.last_version) ?? ''),
    loader: String(firstFilled(instance?.loader, config?.last_loader) ?? 'vanilla'),
  };
}

// A result's identity: Modrinth's project id, the catalogue's id, else its name.
export function resultKey(result) {
  return String(firstFilled(result?.projectId, result?.id, result?.title, result?.name) ?? '');
}

export function resultTitle(result) {
  return String(firstFilled(result?.title, result?.name) ?? '');
}

// The letter on a result's tile: its name's first character, upper-cased, else "?".
export function resultInitial(result) {
  const first = Array.from(resultTitle(result))[0];
  return first ? first.toUpperCase() : '?';
}

// A result's line under its name: its description, else who made it, for which game
// version and loader (the target's where the result names none).
export function resultLine(result, target) {
  if (filled(result?.description)) return String(result.description);
  return [
    firstFilled(result?.owner, 'kivoaccount'),
    firstFilled(result?.mcVersion, target?.version) ?? '',
    firstFilled(result?.loader, target?.loader) ?? '',
  ].join(' · ');
}
