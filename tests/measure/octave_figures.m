## Works out the figures that test_octave_figures.cpp compares tarvo-measure against: Octave's
## signal package resample() on short noise bursts, and STOI and ESTOI (all 15 bands and the
## nine voice bands) of band-limited and full-band voice-like pairs at 8000, 11025 and 16000 Hz,
## computed as the published reference code does (resample to 10 kHz, drop silent frames,
## one-third-octave envelopes, 384 ms segments). The signals come from the generator written out
## identically in the test. Run from this folder (the C++ formatted as the repository's):
##   octave --no-gui --quiet octave_figures.m | clang-format --assume-filename=x.h > octave_figures.h
1;
pkg load signal;

## The Park-Miller generator: exact in double precision, so both sides draw the same numbers.
function [u, s] = draw (s)
  s = mod (s * 16807, 2147483647);
  u = s / 2147483647;
endfunction

## Syllables of 150..300 ms, a fifth of them pauses; the voiced ones harmonics of a pitch of
## 90..220 Hz under two formants, only those in lo..hi Hz (and below 0.45 of the rate), each
## under a squared sine envelope. Rounded to single precision, as the test holds it.
function x = voice (seed, seconds, rate, lo, hi)
  s = seed;
  n = seconds * rate;
  x = zeros (n, 1);
  start = 0;
  while start < n
    [u, s] = draw (s); len = floor ((0.15 + 0.15 * u) * rate);
    [u, s] = draw (s); pause = u < 0.2;
    [u, s] = draw (s); f0 = 90 + 130 * u;
    [u, s] = draw (s); f1 = 300 + 600 * u;
    [u, s] = draw (s); f2 = 900 + 1900 * u;
    [u, s] = draw (s); level = 0.1 + 0.2 * u;
    freqs = []; amps = []; phases = [];
    h = 1;
    while h * f0 < min (hi, 0.45 * rate)
      f = h * f0;
      if f >= lo
        [u, s] = draw (s);
        freqs(end + 1) = f;
        amps(end + 1) = 1 / (1 + ((f - f1) / 120) ^ 2) + 0.5 / (1 + ((f - f2) / 200) ^ 2) + 0.02;
        phases(end + 1) = 2 * pi * u;
      endif
      h += 1;
    endwhile
    m = min (len, n - start);
    if ! pause && ! isempty (freqs)
      i = (0:m - 1)';
      v = zeros (m, 1);
      for k = 1:numel (freqs)
        v += amps(k) * sin (2 * pi * freqs(k) * (i / rate) + phases(k));
      endfor
      env = sin (pi * i / len);
      x(start + 1:start + m) = level * env .^ 2 .* v;
    endif
    start += len;
  endwhile
  x = double (single (x));
endfunction

## x plus white Gaussian noise (Box-Muller) snr dB below its mean power.
function y = noisy (x, snr, seed)
  s = seed;
  sigma = sqrt (mean (x .^ 2) * 10 ^ (-snr / 10));
  y = x;
  for i = 1:numel (x)
    [u1, s] = draw (s);
    [u2, s] = draw (s);
    y(i) += sigma * sqrt (-2 * log (u1)) * cos (2 * pi * u2);
  endfor
  y = double (single (y));
endfunction

## x with an echo of 0.6 after 2.5 ms.
function y = echoed (x, rate)
  d = floor (0.0025 * rate);
  y = x;
  y(d + 1:end) += 0.6 * x(1:end - d);
  y = double (single (y));
endfunction

## x through the symmetric smoother (1/4, 1/2, 1/4).
function y = smoothed (x)
  y = 0.5 * x;
  y(2:end) += 0.25 * x(1:end - 1);
  y(1:end - 1) += 0.25 * x(2:end);
  y = double (single (y));
endfunction

## The reference method's pieces. Its Hann window is MATLAB's hanning(N), without the zero end
## points (Octave's hanning has them).
function w = hann_window (N)
  w = 0.5 - 0.5 * cos (2 * pi * (1:N)' / (N + 1));
endfunction

function [A, cf] = thirdoct (fs, nfft, bands, mn)
  f = linspace (0, fs, nfft + 1);
  f = f(1:(nfft / 2 + 1));
  k = 0:(bands - 1);
  cf = 2 .^ (k / 3) * mn;
  fl = sqrt ((2 .^ (k / 3) * mn) .* 2 .^ ((k - 1) / 3) * mn);
  fr = sqrt ((2 .^ (k / 3) * mn) .* 2 .^ ((k + 1) / 3) * mn);
  A = zeros (bands, numel (f));
  for i = 1:numel (cf)
    [~, b] = min ((f - fl(i)) .^ 2); fl_ii = b;
    [~, b] = min ((f - fr(i)) .^ 2); fr_ii = b;
    A(i, fl_ii:(fr_ii - 1)) = 1;
  endfor
endfunction

function X = envelopes (x, A)
  N = 256; K = 512;
  w = hann_window (N);
  starts = 1:N / 2:(numel (x) - N);
  X = zeros (rows (A), numel (starts));
  for j = 1:numel (starts)
    s = fft (x(starts(j):starts(j) + N - 1) .* w, K);
    X(:, j) = sqrt (A * abs (s(1:K / 2 + 1)) .^ 2);
  endfor
endfunction

function [xs, ys] = remove_silent_frames (x, y, range, N, K)
  frames = 1:K:(numel (x) - N);
  w = hann_window (N);
  msk = zeros (numel (frames), 1);
  for j = 1:numel (frames)
    jj = frames(j):(frames(j) + N - 1);
    msk(j) = 20 * log10 (norm (x(jj) .* w) ./ sqrt (N));
  endfor
  msk = (msk - max (msk) + range) > 0;
  xs = zeros (size (x)); ys = zeros (size (y));
  count = 1;
  for j = 1:numel (frames)
    if msk(j)
      jj_i = frames(j):(frames(j) + N - 1);
      jj_o = frames(count):(frames(count) + N - 1);
      xs(jj_o) += x(jj_i) .* w;
      ys(jj_o) += y(jj_i) .* w;
      count += 1;
    endif
  endfor
  xs = xs(1:jj_o(end)); ys = ys(1:jj_o(end));
endfunction

function v = unit_rows (v)
  v = v - mean (v, 2);
  v = v ./ (sqrt (sum (v .^ 2, 2)) + eps);
endfunction

## STOI and ESTOI over the given rows (bands) of the 15.
function [d, e] = stoi_estoi (x, y, rate, rows_used)
  if rate != 10000
    x = resample (x, 10000, rate);
    y = resample (y, 10000, rate);
  endif
  [x, y] = remove_silent_frames (x, y, 40, 256, 128);
  A = thirdoct (10000, 512, 15, 150);
  X = envelopes (x, A)(rows_used, :);
  Y = envelopes (y, A)(rows_used, :);
  N = 30; c = 10 ^ (15 / 20);
  J = rows (X);
  segments = columns (X) - N + 1;
  dS = zeros (segments, 1); dE = zeros (segments, 1);
  for m = 1:segments
    Xs = X(:, m:m + N - 1); Ys = Y(:, m:m + N - 1);
    alpha = sqrt (sum (Xs .^ 2, 2) ./ sum (Ys .^ 2, 2));
    Yp = min (Ys .* alpha, Xs * (1 + c));
    dS(m) = mean (sum (unit_rows (Xs) .* unit_rows (Yp), 2));
    Xn = unit_rows (unit_rows (Xs)')';
    Yn = unit_rows (unit_rows (Ys)')';
    dE(m) = sum (sum (Xn .* Yn)) / N;
  endfor
  d = mean (dS); e = mean (dE);
endfunction

function print_vector (name, v)
  printf ("const std::vector<double> %s = {\n", name);
  for i = 1:8:numel (v)
    printf ("   ");
    printf (" %.9e,", v(i:min (i + 7, numel (v))));
    printf ("\n");
  endfor
  printf ("};\n");
endfunction

printf ("// Figures worked out by octave_figures.m with Octave %s and its signal package %s; do\n",
        version (), pkg ("describe", "signal"){1}.version);
printf ("// not edit, run the script again.\n");
printf ("#pragma once\n\n#include <vector>\n\nnamespace octave_figures {\n\n");

## resample() of 300 samples of white noise (the generator's uniform numbers less 0.5) from each
## rate to the other, every output sample.
printf ("// Octave's resample(x, to, from) of x = 300 uniform numbers from seed 7 less 0.5.\n");
printf ("struct Resampled {\n  int from, to;\n  std::vector<double> y;\n};\n");
s = 7; burst = zeros (300, 1);
for i = 1:300
  [u, s] = draw (s); burst(i) = u - 0.5;
endfor
burst = double (single (burst));
ratios = [8000 10000; 11025 10000; 16000 10000; 48000 10000; 10000 8000; 10000 10000];
for r = 1:rows (ratios)
  print_vector (sprintf ("kResampled%d", r), resample (burst, ratios(r, 2), ratios(r, 1)));
endfor
printf ("const Resampled kResampled[] = {\n");
for r = 1:rows (ratios)
  printf ("    {%d, %d, kResampled%d},\n", ratios(r, 1), ratios(r, 2), r);
endfor
printf ("};\n\n");

## Pairs: kind 0 noisy copy at snr, 1 echoed copy plus noise, 2 smoothed copy plus noise.
printf ("// STOI and ESTOI of 3 s voice-like pairs (rate, band lo..hi Hz, the test's kind and SNR),\n");
printf ("// over all 15 bands and over the nine voice bands.\n");
printf ("struct Pair {\n  int rate;\n  double loHz, hiHz;\n  int kind;  // 0 noisy, 1 echoed, 2 smoothed\n");
printf ("  double snrDb;\n  double stoi, estoi, voiceStoi, voiceEstoi;\n};\n");
printf ("const Pair kPairs[] = {\n");
pairs = [300 1300 0 0; 300 1300 1 10; 378 2400 0 5; 378 2400 2 15; 0 5000 0 0];
seed = 100;
for rate = [8000 11025 16000]
  for p = 1:rows (pairs)
    seed += 1;
    lo = pairs(p, 1); hi = pairs(p, 2); kind = pairs(p, 3); snr = pairs(p, 4);
    x = voice (seed, 3, rate, lo, hi);
    if kind == 0
      y = noisy (x, snr, seed + 1000);
    elseif kind == 1
      y = noisy (echoed (x, rate), snr, seed + 1000);
    else
      y = noisy (smoothed (x), snr, seed + 1000);
    endif
    [d, e] = stoi_estoi (x, y, rate, 1:15);
    [dv, ev] = stoi_estoi (x, y, rate, 5:13);
    printf ("    {%d, %g, %g, %d, %g, %.8f, %.8f, %.8f, %.8f},\n", rate, lo, hi, kind, snr, d, e, dv, ev);
  endfor
endfor
printf ("};\n\n}  // namespace octave_figures\n");
