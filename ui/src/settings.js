// Values the settings view derives.

const MIN_RAM_CEILING_MB = 4096;

// 1 GB, 2 GB, 4 GB, ... up to the installed memory, never fewer than up to 4 GB.
export function ramOptions(installedMb) {
  const ceiling = Math.max(Number(installedMb) || 0, MIN_RAM_CEILING_MB);
  const list = [];
  for (let mb = 1024; mb <= ceiling; mb *= 2) list.push(mb);
  return list;
}
