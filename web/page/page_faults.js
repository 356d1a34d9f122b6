// What the page did not expect: an uncaught error or rejection anywhere
// in it is said on the page, and counted on its root element for the
// tests, which fail on any.
export function watchFaults(problem) {
  let faults = 0;
  const fault = (what) => {
    faults += 1;
    document.documentElement.dataset.faults = String(faults);
    say(problem, `Something went wrong in this page: ${what}`);
  };
  window.addEventListener('error', (event) => fault(event.message || String(event.error)));
  window.addEventListener('unhandledrejection', (event) => fault(messageOf(event.reason)));
  return fault;
}

export const messageOf = (error) => (error && error.message) || String(error);

// Says a problem of the whole page in its place at the top.
export function say(problem, words) {
  problem.textContent = words;
  problem.hidden = false;
}
