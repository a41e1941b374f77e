// Values the window frame derives from the store.

export const PRODUCT_NAME = 'kivo launcher';

export function displayName(config) {
  const name = typeof config?.custom_name === 'string' ? config.custom_name.trim() : '';
  return name || PRODUCT_NAME;
}

// Whole per cent of the launch progress; 0 when nothing can be measured.
export function progressPercent(progress) {
  const value = Number(progress?.value);
  const maximum = Number(progress?.maximum);
  if (!(value >= 0) || !(maximum > 0)) return 0;
  return Math.min(100, Math.floor((value / maximum) * 100 + 0.5));
}
