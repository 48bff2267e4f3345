// A peer of rtrl-train's exact RTRL step written with Eigen, for measuring
// only: the same network (9 inputs with the start flag, H hidden units, 5
// outputs, the logistic 1 / (1 + e^(-5x)), a ring of two), the same five
// steps an example and the same multiply-adds, each written as the matrix
// product a user of Eigen writes. Its numbers are not rtrl-train's bits:
// Eigen orders its sums as it likes and fuses multiplies and adds.
//
//   eigen_step H EXAMPLES     prints "examples/s N"
//
// The sensitivities are one matrix S of (1 + I + H) H rows, one a
// hidden-layer parameter (bias i, input weight a -> i, hidden weight b ->
// i, in that order), and H columns, the units j:
//   S <- ((S Whh) + D) .* slope_j      D[(m, i)][i] = x_m
// with x = (1, input, hidden) of the step and slope_j = y_j (1 - y_j) of the
// new state; the adjustment sends eta delta back through Who:
//   g = S (Who (eta delta)),  parameter (m, i) += g[(m, i)].
#include <Eigen/Dense>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Vector = Eigen::VectorXd;

namespace {

Vector logistic(const Vector& x) { return (1.0 / (1.0 + (-5.0 * x.array()).exp())).matrix(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: eigen_step H EXAMPLES\n");
    return 2;
  }
  const int H = std::atoi(argv[1]);
  const long long examples = std::atoll(argv[2]);
  const int I = 9, O = 5, M = 1 + I + H;
  std::srand(1);
  auto draw = [](int r, int c) { return Matrix(Matrix::Random(r, c) * 0.1); };
  Matrix Wih = draw(I, H), Whh = draw(H, H), Who = draw(H, O), Wio = draw(I, O);
  Vector b = draw(H, 1).col(0), bo = draw(O, 1).col(0);
  Matrix S = Matrix::Zero(M * H, H), T(M * H, H);
  Vector h = Vector::Zero(H), x(I), target(O);
  double sink = 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (long long e = 0; e < examples; ++e) {
    for (int a = 0; a < I - 1; ++a) x[a] = ((e >> a) & 1) ? 0.9 : 0.1;
    for (int u = 0; u < O; ++u) target[u] = ((e >> (u + 2)) & 1) ? 0.9 : 0.1;
    Vector y(O);
    for (int t = 0; t < 5; ++t) {
      x[I - 1] = t == 0 ? 0.9 : 0.1;
      const Vector next = logistic(b + Wih.transpose() * x + Whh.transpose() * h);
      y = logistic(bo + Wio.transpose() * x + Who.transpose() * h);
      // The recursion: S Whh, the direct terms, the slopes of the new state.
      T.noalias() = S * Whh;
      for (int i = 0; i < H; ++i) {
        T(i, i) += 1.0;
        for (int a = 0; a < I; ++a) T((1 + a) * H + i, i) += x[a];
        for (int k = 0; k < H; ++k) T((1 + I + k) * H + i, i) += h[k];
      }
      const Vector slope = (next.array() * (1.0 - next.array())).matrix();
      S = T * slope.asDiagonal();
      h = next;
    }
    const Vector delta = ((target - y).array() * y.array() * (1.0 - y.array())).matrix();
    bo += delta;
    Wio += x * delta.transpose();
    Who += h * delta.transpose();
    const Vector g = S * (Who * delta);
    for (int i = 0; i < H; ++i) {
      b[i] += g[i];
      for (int a = 0; a < I; ++a) Wih(a, i) += g[(1 + a) * H + i];
      for (int k = 0; k < H; ++k) Whh(k, i) += g[(1 + I + k) * H + i];
    }
    sink += y[0];
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("examples/s %.1f\n# %d hidden units, %lld examples, %.2f s (%g)\n",
              examples / took.count(), H, examples, took.count(), sink);
  return 0;
}
