// The sample pictures of "Try a sample", byte for byte: the bundler
// embeds each file's bytes.
import badge from '../../examples/badge.bmp';
import sunrise from '../../examples/sunrise.bmp';
import testcard from '../../examples/testcard.bmp';

export const SAMPLES = [
  { name: 'sunrise.bmp', bytes: sunrise },
  { name: 'badge.bmp', bytes: badge },
  { name: 'testcard.bmp', bytes: testcard },
];
