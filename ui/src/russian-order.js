// Two texts in the order a Russian reader expects: Cyrillic before Latin, letter case
// weighed least. The collator is made at the first comparison, not when the page loads:
// a page's first Intl object costs WebKit several milliseconds of ICU set-up, which the
// first frame does not need.
let russianCollator = null;

export function compareRussian(a, b) {
  russianCollator ??= new Intl.Collator('ru');
  return russianCollator.compare(a, b);
}
