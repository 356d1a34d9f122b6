// The page's clock: it plays the display's planes, one after another at
// the rate set, and the frames of every animation at their own times,
// from the time between the browser's animation frames. Nothing here
// draws; the page asks the clock what moved, and draws that.

// The display shows the eight planes of a gray page image in turn.
export const PLANE_STEPS = 8;

export function newClock(playing) {
  return { playing, step: 0, elapsed: 0, last: null };
}

// Starts or stops the playing. Stopped, the planes and the frames stay
// where they are; started again, they go on from there.
export function setPlaying(clock, playing) {
  clock.playing = playing;
  clock.elapsed = 0;
  clock.last = null;
}

// The next plane, by hand or when its time has come.
export function nextPlane(clock) {
  clock.step = (clock.step + 1) % PLANE_STEPS;
  return clock.step;
}

// The clock at the animation frame of time `now` (ms), the planes shown at
// `rate` a second: { elapsed, planeMoved }, the ms gone since the last
// frame while playing (0 when stopped), and whether the plane moved on.
export function tick(clock, now, rate) {
  const elapsed = clock.playing && clock.last !== null ? now - clock.last : 0;
  clock.last = now;
  if (elapsed === 0) return { elapsed, planeMoved: false };
  clock.elapsed += elapsed;
  const interval = 1000 / rate;
  if (clock.elapsed < interval) return { elapsed, planeMoved: false };
  clock.elapsed %= interval;
  nextPlane(clock);
  return { elapsed, planeMoved: true };
}

// Where an animation is after `elapsed` more ms: `at` is { frame, elapsed }
// (the frame shown, and how long it has been), `delays` each frame's time.
// A frame stays for its time, and a late tick moves on by as many frames as
// are due; a long pause (a tab in the background) does not replay what it
// missed, but goes on from within the last two rounds.
export function frameAfter(at, delays, elapsed) {
  // A frame lasts a millisecond at least, so that time always moves it on.
  const lasting = delays.map((delay) => Math.max(1, delay));
  let frame = at.frame % lasting.length;
  const length = lasting.reduce((sum, delay) => sum + delay, 0);
  let time = (at.elapsed + elapsed) % (length * 2);
  while (time >= lasting[frame]) {
    time -= lasting[frame];
    frame = (frame + 1) % lasting.length;
  }
  return { frame, elapsed: time };
}
