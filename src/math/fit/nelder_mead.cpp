#include "math/fit/nelder_mead.hpp"

#include <cmath>
#include <cstddef>

namespace math {
namespace {

using Point = std::vector<double>;

struct Ranking {
  std::size_t best;
  std::size_t worst;
  std::size_t second;  // the highest value apart from the worst; with two vertices the best
};

// Every comparison is strict, so NaN values lose every comparison they take part in: the
// ties and the NaN positions follow from this scan alone.
Ranking rank(const std::vector<double>& values) {
  Ranking r{0, 1, 0};
  if (values[0] > values[1]) {
    r.best = 1;
    r.worst = 0;
  }
  r.second = r.best;
  for (std::size_t p = 2; p < values.size(); ++p) {
    const double x = values[p];
    if (x < values[r.best]) {
      r.best = p;
    } else if (x > values[r.worst]) {
      r.second = r.worst;
      r.worst = p;
    } else if (x > values[r.second]) {
      r.second = p;
    }
  }
  return r;
}

// The largest coordinate distance of any vertex from the best one; -1 when there is none
// that is a number.
double spread(const std::vector<Point>& vertices, std::size_t best) {
  const Point& b = vertices[best];
  double d = -1.0;
  for (std::size_t p = 0; p < vertices.size(); ++p) {
    if (p == best) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const double distance = std::abs(vertices[p][j] - b[j]);
      if (d < distance) d = distance;
    }
  }
  return d;
}

// A trial point from the centroid c and the worst vertex w, one coordinate at a time, so that
// each coordinate is computed with exactly the operations of its formula.
template <class F>
Point trial(const Point& c, const Point& w, F&& formula) {
  Point out(c.size());
  for (std::size_t j = 0; j < c.size(); ++j) out[j] = formula(c[j], w[j]);
  return out;
}

}  // namespace

std::pair<double, std::vector<double>> nelder_mead(const std::vector<double>& start,
                                                   std::uint64_t iteration_limit,
                                                   Target_func& target, double start_value,
                                                   double tolerance) {
  const std::size_t k = start.size();
  // A single vertex has nothing to rank against; the search never passes one.
  if (k == 0) return {start_value, {}};

  const std::size_t m = k + 1;
  std::vector<Point> vertices(m);
  std::vector<double> values(m);
  for (std::size_t i = 0; i < k; ++i) {
    vertices[i] = start;
    double& x = vertices[i][i];
    x = x == 0.0 ? 0.00025 : 1.05 * x;
    values[i] = target(vertices[i]);
  }
  vertices[k] = start;
  values[k] = start_value;
  Ranking r = rank(values);

  for (std::uint64_t iteration = 0; iteration != iteration_limit;) {
    if (tolerance > 0.0 && tolerance > spread(vertices, r.best)) break;
    const double f_b = values[r.best];
    const double f_s = values[r.second];
    const double f_w = values[r.worst];
    const Point& w = vertices[r.worst];

    Point c(k, 0.0);
    for (std::size_t p = 0; p < m; ++p) {
      if (p == r.worst) continue;
      for (std::size_t j = 0; j < k; ++j) c[j] += vertices[p][j];
    }
    for (double& cj : c) cj /= static_cast<double>(k);

    Point reflected = trial(c, w, [](double cj, double wj) { return 2.0 * cj - wj; });
    const double f_r = target(reflected);
    bool shrink = false;
    if (f_r < f_b) {
      Point expanded = trial(c, w, [](double cj, double wj) { return 3.0 * cj - 2.0 * wj; });
      const double f_e = target(expanded);
      if (f_e > f_r) {
        vertices[r.worst] = std::move(reflected);
        values[r.worst] = f_r;
      } else {
        vertices[r.worst] = std::move(expanded);
        values[r.worst] = f_e;
      }
    } else if (f_r < f_s) {
      vertices[r.worst] = std::move(reflected);
      values[r.worst] = f_r;
    } else {
      // Outside when the reflection at least beat the worst, inside otherwise (also when a
      // value is NaN); either is kept only when it beats the reflected value.
      const bool outside = f_r < f_w;
      Point contracted =
          outside ? trial(c, w, [](double cj, double wj) { return 1.5 * cj - 0.5 * wj; })
                  : trial(c, w, [](double cj, double wj) { return 0.5 * cj + 0.5 * wj; });
      const double f_c = target(contracted);
      if (f_c < f_r) {
        vertices[r.worst] = std::move(contracted);
        values[r.worst] = f_c;
      } else {
        shrink = true;
      }
    }
    if (shrink) {
      const Point& b = vertices[r.best];
      for (std::size_t p = 0; p < m; ++p) {
        if (p == r.best) continue;
        Point& v = vertices[p];
        for (std::size_t j = 0; j < k; ++j) v[j] = 0.5 * b[j] + 0.5 * v[j];
        values[p] = target(v);
      }
    }
    r = rank(values);
    ++iteration;
  }
  return {values[r.best], vertices[r.best]};
}

}  // namespace math
