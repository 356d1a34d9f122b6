// How files come into the page besides its open control: dropped
// anywhere on it. And what the page says of the animations this browser
// takes frame by frame.

// Calls `open(files)` with the files dropped anywhere on the page, which
// shows that it takes them while they are dragged over it.
export function takeDrops(open) {
  let depth = 0;
  const carriesFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files');
  document.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    depth += 1;
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) document.body.classList.remove('dragging');
  });
  document.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    depth = 0;
    document.body.classList.remove('dragging');
    if (event.dataTransfer) open(event.dataTransfer.files);
  });
}

// The words for the animated formats this browser takes every frame of.
export function formatsWords(formats) {
  const left = ['GIF', 'PNG', 'WebP'].filter((format) => !formats.includes(format));
  if (left.length === 0) return 'This browser takes every frame of an animated GIF, PNG and WebP.';
  return `This browser takes every frame of an animated ${formats.join(' and ')}, and only the first of an animated ` +
    `${left.join(' or ')}.`;
}
