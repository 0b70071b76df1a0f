// The received narrow band's offset, from its two edges in the long-term power spectrum.
#include "signal_path/band_offset_estimator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "signal_path/band_filter.h"

namespace sndtools {
namespace {

// Frames of at least a quarter of the rate: bins of 4 Hz or less, a few analyses a second.
size_t frame_size(int rate) {
  size_t size = 256;
  while (size < static_cast<size_t>(rate) / 4) size *= 2;
  return size;
}

// Solves a x = b for a small symmetric positive system by Gaussian elimination with partial
// pivoting, in place; false if it is singular.
template <size_t N>
bool solve(double (&a)[N][N], double (&b)[N], double (&x)[N]) {
  for (size_t c = 0; c < N; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < N; ++r) {
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    }
    if (!(std::abs(a[pivot][c]) > 1e-300)) return false;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (size_t r = c + 1; r < N; ++r) {
      const double factor = a[r][c] / a[c][c];
      for (size_t k = c; k < N; ++k) a[r][k] -= factor * a[c][k];
      b[r] -= factor * b[c];
    }
  }
  for (size_t c = N; c-- > 0;) {
    double sum = b[c];
    for (size_t k = c + 1; k < N; ++k) sum -= a[c][k] * x[k];
    x[c] = sum / a[c][c];
  }
  return true;
}

}  // namespace

BandOffsetEstimator::BandOffsetEstimator(int rate, int dec, double fc)
    : BandOffsetEstimator(rate, dec, fc, band_filter(rate, dec)) {}

BandOffsetEstimator::BandOffsetEstimator(int rate, int dec, double fc,
                                         const std::vector<float>& taps)
    : rate_(rate), fc_(fc), fft_(frame_size(rate)) {
  const BandEdges edges = band_edges(rate, dec);
  const size_t size = fft_.size();
  const double bin_hz = static_cast<double>(rate) / static_cast<double>(size);
  // The transmitter's skirt, as its band filter has it (the same design at any rate), from the
  // top of the pass band outwards in steps of a tenth of a bin: its level in dB.
  skirt_step_hz_ = bin_hz / 10;
  const double skirt_end = edges.stop_hz + 2 * bin_hz;
  for (double f = edges.pass_hz; f <= skirt_end; f += skirt_step_hz_) {
    std::complex<double> sum = 0;
    const double w = 2 * std::numbers::pi * f / rate;
    for (size_t k = 0; k < taps.size(); ++k) {
      sum += static_cast<double>(taps[k]) * std::polar(1.0, -w * static_cast<double>(k));
    }
    skirt_db_.push_back(10 * std::log10(std::max(std::norm(sum), 1e-12)));
  }
  for (double level : skirt_db_) skirt_gain_.push_back(std::pow(10.0, level / 10));
  pass_hz_ = edges.pass_hz;
  // The levels beside an edge are measured clear of the skirt and of the analysis window's
  // spread (two bins), over a third of the band's half width.
  gap_hz_ = (edges.stop_hz - edges.pass_hz) / 2 + 2 * bin_hz;
  edge_hz_ = (edges.pass_hz + edges.stop_hz) / 2;
  window_hz_ = std::max(edges.pass_hz / 3, 6 * bin_hz);
  const double span = edge_hz_ + kMaxOffsetHz + gap_hz_ + window_hz_ + 4 * bin_hz;
  first_bin_ = static_cast<size_t>(std::max(0.0, std::floor((fc - span) / bin_hz)));
  const auto last_bin = std::min(size / 2, static_cast<size_t>(std::ceil((fc + span) / bin_hz)));
  spectrum_.assign(last_bin + 1 - std::min(first_bin_, last_bin + 1), 0.0);
  db_.assign(spectrum_.size(), 0.0);
  // So that no analysis allocates: scratch_ holds a window's levels or fit_band's errors.
  const double trials = 2 * std::ceil((gap_hz_ + 2 * bin_hz) / (bin_hz / 4)) + 1;
  scratch_.reserve(std::max(db_.size(), static_cast<size_t>(trials)));
  shape_.resize(size);
  for (size_t k = 0; k < size; ++k) {
    shape_[k] = static_cast<float>(
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) / size));
  }
  frame_.assign(size, 0.0f);
  for (SortedWindow& w : sorted_) w.levels.reserve(db_.size());
  size_t candidates = 0;
  for (double d = -kMaxOffsetHz; d <= kMaxOffsetHz; d += 2 * bin_hz) ++candidates;
  candidate_low_.resize(candidates);
  candidate_high_.resize(candidates);
  have_low_.assign(candidates, 0);
  have_high_.assign(candidates, 0);
  const double hop_seconds = static_cast<double>(size / 2) / rate;
  forget_ = std::exp(-hop_seconds / kMemorySeconds);
}

bool BandOffsetEstimator::take(const float* in, size_t n) {
  const size_t size = frame_.size();
  const size_t hop = size / 2;
  bool analysed = false;
  taken_ += n;
  while (n > 0) {
    // The newest hop of values goes into the frame's second half.
    const size_t count = std::min(n, hop - filled_);
    std::copy_n(in, count, frame_.begin() + static_cast<std::ptrdiff_t>(hop + filled_));
    filled_ += count;
    in += count;
    n -= count;
    if (filled_ == hop) {
      analyse();
      analysed = true;
      std::copy(frame_.begin() + static_cast<std::ptrdiff_t>(hop), frame_.end(), frame_.begin());
      filled_ = 0;
    }
  }
  return analysed;
}

double BandOffsetEstimator::level_db(double hz) const {
  const double bin_hz = static_cast<double>(rate_) / static_cast<double>(frame_.size());
  const double place = hz / bin_hz - static_cast<double>(first_bin_);
  const double last = static_cast<double>(db_.size() - 1);
  const double at = std::clamp(place, 0.0, last);
  const auto low = static_cast<size_t>(std::floor(at));
  const size_t high = std::min(low + 1, db_.size() - 1);
  const double part = at - static_cast<double>(low);
  return db_[low] * (1 - part) + db_[high] * part;
}

std::pair<size_t, size_t> BandOffsetEstimator::bins(double from_hz, double to_hz) const {
  const double bin_hz = static_cast<double>(rate_) / static_cast<double>(frame_.size());
  const double first = static_cast<double>(first_bin_);
  const double size = static_cast<double>(db_.size());
  return {static_cast<size_t>(std::clamp(std::ceil(from_hz / bin_hz) - first, 0.0, size)),
          static_cast<size_t>(std::clamp(std::ceil(to_hz / bin_hz) - first, 0.0, size))};
}

double BandOffsetEstimator::median_db(double from_hz, double to_hz) const {
  const auto [begin, end] = bins(from_hz, to_hz);
  if (begin >= end) return level_db((from_hz + to_hz) / 2);
  if (ordered_) return median_of(begin, end);
  scratch_.assign(db_.begin() + static_cast<std::ptrdiff_t>(begin),
                  db_.begin() + static_cast<std::ptrdiff_t>(end));
  auto middle = scratch_.begin() + static_cast<std::ptrdiff_t>(scratch_.size() / 2);
  std::nth_element(scratch_.begin(), middle, scratch_.end());
  return *middle;
}

double BandOffsetEstimator::median_of(size_t begin, size_t end) const {
  // The bins two windows share: [max of the begins, min of the ends).
  auto shared = [&](const SortedWindow& w) {
    const size_t from = std::max(w.begin, begin), to = std::min(w.end, end);
    return from < to ? to - from : 0;
  };
  // The window that needs the fewest insertions and removals, or failing one that shares any
  // bin (or if that is as many as the window's own), the least recently used, filled anew.
  SortedWindow* best = nullptr;
  size_t fewest = end - begin;
  SortedWindow* oldest = &sorted_[0];
  for (SortedWindow& w : sorted_) {
    if (w.used < oldest->used) oldest = &w;
    const size_t common = shared(w);
    if (common == 0) continue;
    const size_t changes = (w.end - w.begin) + (end - begin) - 2 * common;
    if (changes < fewest) fewest = changes, best = &w;
  }
  std::vector<double>& levels = best ? best->levels : oldest->levels;
  if (!best) {
    best = oldest;
    levels.assign(db_.begin() + static_cast<std::ptrdiff_t>(begin),
                  db_.begin() + static_cast<std::ptrdiff_t>(end));
    std::sort(levels.begin(), levels.end());
  } else {
    // Equal levels are alike: removing any one of them leaves the same order.
    auto remove = [&](size_t from, size_t to) {
      for (size_t k = from; k < to; ++k)
        levels.erase(std::lower_bound(levels.begin(), levels.end(), db_[k]));
    };
    auto insert = [&](size_t from, size_t to) {
      for (size_t k = from; k < to; ++k) {
        levels.insert(std::upper_bound(levels.begin(), levels.end(), db_[k]), db_[k]);
      }
    };
    const size_t was_begin = best->begin, was_end = best->end;
    remove(was_begin, std::min(was_end, begin));
    remove(std::max(was_begin, end), was_end);
    insert(begin, std::min(end, was_begin));
    insert(std::max(was_end, begin), end);
  }
  best->begin = begin;
  best->end = end;
  best->used = ++uses_;
  return levels[levels.size() / 2];
}

double BandOffsetEstimator::spread_db(double from_hz, double to_hz) const {
  const double middle = median_db(from_hz, to_hz);
  const auto [begin, end] = this->bins(from_hz, to_hz);
  const size_t bins = begin < end ? end - begin : 0;
  if (bins < 2) return 0;
  scratch_.assign(db_.begin() + static_cast<std::ptrdiff_t>(begin),
                  db_.begin() + static_cast<std::ptrdiff_t>(end));
  for (double& value : scratch_) value = std::abs(value - middle);
  auto half = scratch_.begin() + static_cast<std::ptrdiff_t>(bins / 2);
  std::nth_element(scratch_.begin(), half, scratch_.end());
  // The standard deviation from the median deviation, and the median's own: about 1.25 times
  // the mean's, over half as many independent values as bins.
  const double deviation = 1.4826 * *half;
  const double error = 1.25 * deviation / std::sqrt(static_cast<double>(bins) / 2);
  return error * error;
}

double BandOffsetEstimator::gain(double from_centre_hz) const {
  const double x = std::abs(from_centre_hz);
  if (x <= pass_hz_) return 1.0;
  const double place = (x - pass_hz_) / skirt_step_hz_;
  const double last = static_cast<double>(skirt_db_.size() - 1);
  if (place >= last) return skirt_gain_.back();
  const auto low = static_cast<size_t>(place);
  const double part = place - static_cast<double>(low);
  return skirt_gain_[low] * (1 - part) + skirt_gain_[low + 1] * part;
}

double BandOffsetEstimator::fit_band(double around, double reach) const {
  const double bin_hz = static_cast<double>(rate_) / static_cast<double>(frame_.size());
  const double first = static_cast<double>(first_bin_);
  const double size = static_cast<double>(db_.size());
  // The bins of the band and of the noise beside both its skirts, the same for every trial.
  const double half = edge_hz_ + gap_hz_ + window_hz_ + reach;
  const double from = fc_ + around - half, to = fc_ + around + half;
  const auto begin = static_cast<size_t>(std::clamp(std::ceil(from / bin_hz) - first, 0.0, size));
  const auto end = static_cast<size_t>(std::clamp(std::ceil(to / bin_hz) - first, 0.0, size));
  // At each trial offset, weighted least squares of level = noise + gain * voice(x), x the
  // distance from the band's centre in half widths and voice(x) straight between its values at
  // the low edge, the centre and the high edge: the transmitter's whole band at once, both
  // skirts and the top, with the voice's own level and tilt across the band free, so that
  // neither pulls the edges. Each bin's error is relative to its level. More knots than three
  // let the voice's curve take up part of the skirt, and the edges stray again.
  constexpr size_t kKnots = 3, kTerms = kKnots + 1;
  const double spacing = 2.0 / static_cast<double>(kKnots - 1);
  const double step = bin_hz / 4;
  const auto trials = static_cast<int>(std::ceil(reach / step));
  double best_error = 1e300;
  int best = 0;
  std::vector<double>& errors = scratch_;
  errors.assign(static_cast<size_t>(2 * trials + 1), 1e300);
  for (int t = -trials; t <= trials; ++t) {
    const double centre = fc_ + around + t * step;
    double a[kTerms][kTerms] = {}, b[kTerms] = {};
    for (size_t k = begin; k < end; ++k) {
      const double f = (first + static_cast<double>(k)) * bin_hz;
      const double p = spectrum_[k] / weight_ + 1e-20;
      const double g = gain(f - centre) / p;  // each term over the level
      const double place = (std::clamp((f - centre) / edge_hz_, -1.0, 1.0) + 1) / spacing;
      const auto knot = std::min(static_cast<size_t>(place), kKnots - 2);
      const double part = place - static_cast<double>(knot);
      double v[kTerms] = {};
      v[0] = 1 / p;
      v[1 + knot] = g * (1 - part);
      v[2 + knot] = g * part;
      for (size_t i = 0; i < kTerms; ++i) {
        b[i] += v[i];
        for (size_t j = 0; j < kTerms; ++j) a[i][j] += v[i] * v[j];
      }
    }
    double m[kTerms][kTerms], c[kTerms], x[kTerms];
    std::copy(&a[0][0], &a[0][0] + kTerms * kTerms, &m[0][0]);
    std::copy(b, b + kTerms, c);
    if (!solve(m, c, x)) continue;
    // The residual: sum of (1 - fit / level)^2 = n - 2 x.b + x.A.x.
    double error = static_cast<double>(end - begin);
    for (size_t i = 0; i < kTerms; ++i) {
      error -= 2 * x[i] * b[i];
      for (size_t j = 0; j < kTerms; ++j) error += x[i] * a[i][j] * x[j];
    }
    errors[static_cast<size_t>(t + trials)] = error;
    if (error < best_error) best_error = error, best = t;
  }
  // A parabola through the best trial and its neighbours places the minimum between them.
  double offset = around + best * step;
  if (best > -trials && best < trials) {
    const double left = errors[static_cast<size_t>(best + trials - 1)];
    const double right = errors[static_cast<size_t>(best + trials + 1)];
    const double curve = left - 2 * best_error + right;
    if (curve > 0) offset += std::clamp(0.5 * (left - right) / curve, -0.5, 0.5) * step;
  }
  return offset;
}

std::optional<double> BandOffsetEstimator::crossing(double from_hz, double to_hz,
                                                    double level) const {
  const double bin_hz = static_cast<double>(rate_) / static_cast<double>(frame_.size());
  const double step = (to_hz > from_hz ? 1 : -1) * bin_hz / 8;
  const auto steps = static_cast<int>(std::ceil(std::abs(to_hz - from_hz) / std::abs(step)));
  double before = level_db(from_hz);
  for (int k = 1; k <= steps; ++k) {
    const double f = from_hz + k * step;
    const double now = level_db(f);
    if (now >= level) {
      const double part = now > before ? (level - before) / (now - before) : 1.0;
      return f - step + part * step;
    }
    before = now;
  }
  return std::nullopt;
}

double BandOffsetEstimator::skirt_point(double depth_db) const {
  // The first point of the skirt at or below the depth, interpolated.
  for (size_t k = 1; k < skirt_db_.size(); ++k) {
    if (skirt_db_[k] <= depth_db) {
      const double part = (skirt_db_[k - 1] - depth_db) / (skirt_db_[k - 1] - skirt_db_[k]);
      return pass_hz_ + (static_cast<double>(k - 1) + part) * skirt_step_hz_;
    }
  }
  return pass_hz_ + static_cast<double>(skirt_db_.size() - 1) * skirt_step_hz_;
}

BandOffsetEstimator::EdgeLevels BandOffsetEstimator::low_levels(double offset_hz) const {
  const double edge = fc_ - edge_hz_ + offset_hz;
  return {median_db(edge + gap_hz_, edge + gap_hz_ + window_hz_),
          median_db(edge - gap_hz_ - window_hz_, edge - gap_hz_)};
}

BandOffsetEstimator::EdgeLevels BandOffsetEstimator::high_levels(double offset_hz) const {
  const double edge = fc_ + edge_hz_ + offset_hz;
  return {median_db(edge - gap_hz_ - window_hz_, edge - gap_hz_),
          median_db(edge + gap_hz_, edge + gap_hz_ + window_hz_)};
}

BandOffsetEstimator::EdgeLevels BandOffsetEstimator::candidate_low(size_t index,
                                                                   double offset_hz) const {
  if (!have_low_[index]) candidate_low_[index] = low_levels(offset_hz), have_low_[index] = 1;
  return candidate_low_[index];
}

BandOffsetEstimator::EdgeLevels BandOffsetEstimator::candidate_high(size_t index,
                                                                    double offset_hz) const {
  if (!have_high_[index]) candidate_high_[index] = high_levels(offset_hz), have_high_[index] = 1;
  return candidate_high_[index];
}

bool BandOffsetEstimator::steps_over_slope(double offset_hz, EdgeLevels low,
                                           EdgeLevels high) const {
  // An edge is a step: the level changes across it much more than within the windows beside
  // it. The skirts of a lone peak (a tone, a carrier, a click) slope smoothly through both and
  // are no edge however the windows are placed.
  auto slope = [&](double from_hz) { return std::abs(tilt_db(from_hz)); };
  const double lo = fc_ - edge_hz_ + offset_hz, hi = fc_ + edge_hz_ + offset_hz;
  const double slope_lo = slope(lo + gap_hz_) + slope(lo - gap_hz_ - window_hz_);
  const double slope_hi = slope(hi - gap_hz_ - window_hz_) + slope(hi + gap_hz_);
  return low.step() >= kStepOverSlope * slope_lo && high.step() >= kStepOverSlope * slope_hi;
}

BandOffsetEstimator::Candidate BandOffsetEstimator::best_candidate(double min_step_db,
                                                                   bool weaker_decides) const {
  const double bin_hz = static_cast<double>(rate_) / static_cast<double>(frame_.size());
  Candidate best;
  // In steps of two bins: the edges lie anywhere within the gaps of the best candidate, and
  // are placed precisely afterwards. With the weaker edge deciding, a candidate whose low edge
  // alone cannot beat the best is not looked at further (on noise alone, most of them).
  size_t index = 0;
  for (double d = -kMaxOffsetHz; d <= kMaxOffsetHz; d += 2 * bin_hz, ++index) {
    const EdgeLevels low = candidate_low(index, d);
    if (low.step() < min_step_db || (weaker_decides && low.step() <= best.score)) continue;
    const EdgeLevels high = candidate_high(index, d);
    if (high.step() < min_step_db) continue;
    const double score =
        weaker_decides ? std::min(low.step(), high.step()) : low.step() + high.step();
    if (score > best.score) best = {d, score, low, high};
  }
  return best;
}

void BandOffsetEstimator::analyse() {
  std::vector<float>& x = fft_.in();
  for (size_t k = 0; k < frame_.size(); ++k) x[k] = frame_[k] * shape_[k];
  fft_.run(first_bin_, spectrum_.size());
  weight_ = forget_ * weight_ + 1;
  for (size_t k = 0; k < spectrum_.size(); ++k) {
    spectrum_[k] = forget_ * spectrum_[k] + std::norm(fft_.out()[first_bin_ + k]);
    db_[k] = 10 * std::log10(spectrum_[k] / weight_ + 1e-20);
  }
  for (SortedWindow& w : sorted_) w.begin = w.end = 0;
  ordered_ = std::none_of(db_.begin(), db_.end(), [](double level) { return std::isnan(level); });
  estimate_.reset();
  weak_ = false;
  if (seconds() < kFirstSeconds) return;
  std::fill(have_low_.begin(), have_low_.end(), 0);
  std::fill(have_high_.begin(), have_high_.end(), 0);

  // A clear band is placed by its edges' crossings; a weak one, whose edges step little more
  // than the levels scatter, by fitting the transmitter's skirt at both.
  if (!clear_band()) weak_band();
}

bool BandOffsetEstimator::clear_band() {
  // The candidate offset whose two edges step most clearly, the weaker edge deciding: the
  // medians over the windows beside each edge pass over a tone or a carrier.
  const double bin_hz = static_cast<double>(rate_) / static_cast<double>(frame_.size());
  const double lo = fc_ - edge_hz_, hi = fc_ + edge_hz_;
  const Candidate found = best_candidate(kMinStepDb, true);
  if (found.score < kMinStepDb) return false;
  const double best = found.offset_hz;
  const EdgeLevels best_lo = found.low, best_hi = found.high;
  // The edges must step over the slope beside them. Where they do not at the candidate, it may
  // lie past the band: a receiver's filter edge just beyond the band's skirt lowers the noise
  // outside that edge the more the further the candidate lies past it, so that the search runs
  // on to where the outer window slopes down the filter's skirt. The band is then placed by its
  // crossings all the same, and the test repeated where they put it.
  const bool steps_at_candidate = steps_over_slope(best, best_lo, best_hi);

  // Each edge where the level passes half-way (in dB) between the levels beside it, and where
  // the transmitter's skirt puts that level: the signal's power there over the noise's, as a
  // depth below the band's own level.
  auto depth = [](double inside, double outside) {
    const double signal = std::pow(10.0, inside / 10) - std::pow(10.0, outside / 10);
    const double at_mid = std::pow(10.0, (inside + outside) / 20) - std::pow(10.0, outside / 10);
    return 10 * std::log10(at_mid / signal);
  };
  const double reach = gap_hz_ + 2 * bin_hz;
  const std::optional<double> low_edge =
      crossing(lo + best - reach, lo + best + reach, (best_lo.in + best_lo.out) / 2);
  const std::optional<double> high_edge =
      crossing(hi + best + reach, hi + best - reach, (best_hi.in + best_hi.out) / 2);
  // Where the level does not pass half-way near an edge, the steps stand out of the scatter
  // too little to place the edges by their crossings: the band is placed as a weak one (none
  // when the candidate's edges did not step over their slope either).
  if (!low_edge || !high_edge) return !steps_at_candidate;
  const double low_offset = *low_edge - (fc_ - skirt_point(depth(best_lo.in, best_lo.out)));
  const double high_offset = *high_edge - (fc_ + skirt_point(depth(best_hi.in, best_hi.out)));
  // A band of another width (another factor, another signal) is no estimate.
  if (std::abs(low_offset - high_offset) > gap_hz_) return true;
  const double placed = (low_offset + high_offset) / 2;
  if (!steps_at_candidate) {
    // Only a candidate past the band on the side where the noise outside falls away outward,
    // and lies lower than beyond the other edge.
    const bool past_high = placed < best && tilt_db(hi + best + gap_hz_) < 0 &&
                           best_hi.out < best_lo.out - kFilterEdgeDb;
    const bool past_low = placed > best && tilt_db(lo + best - gap_hz_ - window_hz_) > 0 &&
                          best_lo.out < best_hi.out - kFilterEdgeDb;
    if (!past_high && !past_low) return true;
    const EdgeLevels placed_lo = low_levels(placed), placed_hi = high_levels(placed);
    if (placed_lo.step() < kMinStepDb || placed_hi.step() < kMinStepDb ||
        !steps_over_slope(placed, placed_lo, placed_hi)) {
      return true;
    }
  }
  estimate_ = placed;
  return true;
}

void BandOffsetEstimator::weak_band() {
  // The candidate offset whose two edges together step most, each at least kWeakStepDb.
  const double bin_hz = static_cast<double>(rate_) / static_cast<double>(frame_.size());
  const double lo = fc_ - edge_hz_, hi = fc_ + edge_hz_;
  const Candidate found = best_candidate(kWeakStepDb, false);
  if (found.score < 2 * kWeakStepDb) return one_edge();
  const double best = found.offset_hz;
  const EdgeLevels best_lo = found.low, best_hi = found.high;
  // The step must stand clear of the spectrum's own scatter: the spread of the levels in the
  // four windows (from their median deviation, neighbouring bins of the Hann window counted
  // as one) gives how far the difference of two medians strays on noise alone.
  const double spread_lo = spread_db(lo + best + gap_hz_, lo + best + gap_hz_ + window_hz_) +
                           spread_db(lo + best - gap_hz_ - window_hz_, lo + best - gap_hz_);
  const double spread_hi = spread_db(hi + best - gap_hz_ - window_hz_, hi + best - gap_hz_) +
                           spread_db(hi + best + gap_hz_, hi + best + gap_hz_ + window_hz_);
  if (best_lo.step() < kStepOverSpread * std::sqrt(spread_lo) ||
      best_hi.step() < kStepOverSpread * std::sqrt(spread_hi)) {
    return one_edge();
  }
  if (!steps_over_slope(best, best_lo, best_hi)) {
    return one_edge();
  }

  // Placed by fitting the transmitter's band to the spectrum: at each trial offset the levels
  // are taken as the noise plus the voice times the band filter's gain (fit_band), and the
  // offset that fits best wins. Both skirts and the top take part at once, not one crossing of
  // each, so that a weak band whose steps are little more than the scatter of the levels is
  // still placed, and the voice's own tilt across the band pulls neither edge.
  estimate_ = fit_band(best, gap_hz_ + 2 * bin_hz);
  weak_ = true;
}

double BandOffsetEstimator::tilt_db(double from_hz) const {
  const double half = window_hz_ / 2;
  return median_db(from_hz + half, from_hz + window_hz_) - median_db(from_hz, from_hz + half);
}

void BandOffsetEstimator::one_edge() {
  // The candidate offset whose low or high edge alone steps most.
  const double bin_hz = static_cast<double>(rate_) / static_cast<double>(frame_.size());
  double best = 0, best_step = kOneEdgeStepDb;
  bool found = false, low_side = true;
  size_t index = 0;
  for (double d = -kMaxOffsetHz; d <= kMaxOffsetHz; d += 2 * bin_hz, ++index) {
    for (const bool low : {true, false}) {
      const double step = (low ? candidate_low(index, d) : candidate_high(index, d)).step();
      if (step >= best_step) best = d, best_step = step, found = true, low_side = low;
    }
  }
  if (!found) return;
  const double lo = fc_ - edge_hz_ + best, hi = fc_ + edge_hz_ + best;
  const EdgeLevels edge = low_side ? low_levels(best) : high_levels(best);
  const EdgeLevels other = low_side ? high_levels(best) : low_levels(best);
  // The windows inside and outside the edge, which faces outward (down or up).
  const double outward = low_side ? -1 : 1;
  const double in_from = low_side ? lo + gap_hz_ : hi - gap_hz_ - window_hz_;
  const double out_from = low_side ? lo - gap_hz_ - window_hz_ : hi + gap_hz_;
  const double spread =
      spread_db(in_from, in_from + window_hz_) + spread_db(out_from, out_from + window_hz_);
  if (edge.step() < kStepOverSpread * std::sqrt(spread)) return;
  // The noise beside the edge is flat.
  if (edge.step() < kStepOverSlope * std::abs(tilt_db(out_from))) return;
  // No lone peak's skirt: a tone, a carrier or a click falls alike on both sides of its peak,
  // so that the window outside the edge, mirrored about the highest level inside it, finds the
  // same level, where a band finds its own.
  const double inner_end = in_from - outward * window_hz_;
  double peak_hz = in_from, peak_db = -1e300;
  for (double f = std::min(in_from, inner_end); f <= std::max(in_from, inner_end) + window_hz_;
       f += bin_hz) {
    if (level_db(f) > peak_db) peak_db = level_db(f), peak_hz = f;
  }
  const double mirrored = 2 * peak_hz - (out_from + window_hz_);
  if (median_db(mirrored, mirrored + window_hz_) - edge.out < edge.step() / 2) return;
  // Beyond the other edge the same noise, and inside it no less: the band's own there, sunk
  // into the noise.
  if (std::abs(other.out - edge.out) > edge.step() / 4 || other.step() < -kWeakStepDb) return;
  estimate_ = fit_band(best, gap_hz_ + 2 * bin_hz);
  weak_ = true;
}

}  // namespace sndtools
