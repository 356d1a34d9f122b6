// Numbers in the page's words.

// 1234567 -> "1,234,567", as the page's English has it; by hand, as a
// number's own formatting wakes the locale machinery, which costs a first
// call more than the whole conversion.
export function count(n) {
  return String(n).replace(/\B(?=(\d{3})+$)/g, ',');
}
