// Numbers in the page's words.

// 1234567 -> "1,234,567", as the page's English has it; by hand, as a
// number's own formatting wakes the locale machinery, which costs a first
// call more than the whole conversion.
export function count(n) {
  return String(n).replace(/\B(?=(\d{3})+$)/g, ',');
}

// The article before a number as it is read aloud: "an" for one read
// from "eight", "eleven" or "eighteen" (8, 11, 18, 80 to 89, 800 to 899,
// 8,000 to 8,999, 11,000 to 11,999, ...), "a" for any other.
export function articleOf(n) {
  const [lead] = count(n).split(',');
  return lead[0] === '8' || lead === '11' || lead === '18' ? 'an' : 'a';
}
