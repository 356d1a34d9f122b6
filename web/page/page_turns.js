// The page's turns with the browser. Long work yields now and then, and a
// yield waits until the browser has rendered what was drawn before it: a
// task queued from a frame's callback runs after that frame is painted. A
// zero timeout alone is not enough, as some engines (WebKit) run every
// task that is due before they render, so that pictures drawn before a
// long piece of work were shown only after it. A page in the background
// renders no frames: there the wait ends after `most` ms.
export function afterRendering(most = 100) {
  return new Promise((resolve) => {
    let waiting = true;
    const go = () => {
      if (!waiting) return;
      waiting = false;
      resolve();
    };
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(go, 0));
    setTimeout(go, typeof requestAnimationFrame === 'function' ? most : 0);
  });
}

// Lets the page draw and take input during long work, at most every 30 ms
// of it: await the function this gives after each step.
export function pauser() {
  let last = performance.now();
  return async () => {
    if (performance.now() - last < 30) return;
    await afterRendering();
    last = performance.now();
  };
}

// The page's next turn: a task of its own, queued at once. Work cut into
// steps awaits it between them, so that no step runs with the one before
// in a single long task; unlike a zero timeout, it is never held back to
// a few milliseconds when such steps follow one another.
export function nextTask() {
  return new Promise((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(null);
  });
}
