// Brings a card into view: the first card of the files just opened, so
// that what the display shows is in sight at once. Smoothly, unless the
// reader's system asks for less motion. The controls that appear with the
// first results push the card down again, so it is brought back into view
// as long as the files just opened are not all settled, unless the reader
// has scrolled, touched or typed in the meantime, which the page then
// leaves as it is.
export function cardScroller() {
  let waiting = null; // { element, settled() }
  const motion = () => (window.matchMedia('(prefers-reduced-motion: reduce)').matches ? 'auto' : 'smooth');
  const bring = (element) => element.scrollIntoView({ behavior: motion(), block: 'start' });
  let top = null; // where the element stood once brought into view
  for (const type of ['wheel', 'touchstart', 'keydown', 'pointerdown'])
    window.addEventListener(type, () => { waiting = null; }, { passive: true });
  return {
    // The card's article, just put on the page; `settled()` says when the
    // files opened with it have all settled.
    show(element, settled) {
      waiting = { element, settled };
      top = null;
      bring(element);
    },
    // A card was drawn: the article is brought back to where it stood, if
    // what was drawn above it moved it.
    drawn() {
      if (!waiting) return;
      const { element, settled } = waiting;
      const now = element.getBoundingClientRect().top;
      if (top === null) top = parseFloat(getComputedStyle(element).scrollMarginTop) || 0;
      if (Math.abs(now - top) > 1) bring(element);
      if (settled()) waiting = null;
    },
  };
}
