// A plain, line-by-line transcription of the peak fit (shared vectors, point
// arrays, the normal matrix as one array, every model value through
// gaussbg), kept slow on purpose. The production solver must give the same
// end state, iteration count and bits on every case where this one stays
// finite.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ge::reference {

struct Engine {
  std::array<double, 21> fitpar{};
  std::array<double, 21> fiterr{};
  std::array<double, 21> dyda{};
  std::array<double, 21> fitflag{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::vector<int32_t> spektrum = std::vector<int32_t>(30001, 0);
  bool zeroPivotShown = false;

  double gaussbg(double x) {
    if (fitpar[2] == 0) fitpar[2] = 1;
    const double a = fitpar[1], s = fitpar[2], c = fitpar[3];
    const double t = (x - c) / s;
    const double g = std::exp(-(t * t) / 2) / (2.50662827 * s);
    const double p = a * g;
    dyda[1] = g;
    dyda[2] = p * (t * t - 1) / s;
    dyda[3] = p * t / s;
    dyda[4] = x;
    dyda[5] = 1;
    return p + fitpar[4] * x + fitpar[5];
  }

  static double cntsig(double n) { return std::sqrt(n) + 1; }

  // m[i][j] is element (i, j); B(row, col) = m[col][row].
  double m[22][21] = {};
  double& B(int row, int col) { return m[col][row]; }

  void gausselim(int n, int mode, int& flag) {
    if (mode == 1) {
      for (int k = 1; k <= n - 1; ++k) {
        if (B(k, k) == 0) {
          flag = 1;
          return;
        }
        const double r = 1 / B(k, k);
        for (int j = k + 1; j <= n; ++j) {
          const double f = B(j, k) * r;
          for (int mm = k + 1; mm <= n + 1; ++mm) B(j, mm) = B(j, mm) - B(k, mm) * f;
          B(j, k) = f;
        }
      }
    } else {
      for (int k = 2; k <= n; ++k) {
        double sum = 0;
        for (int j = 1; j <= k - 1; ++j) sum = sum + B(k, j) * B(j, n + 1);
        B(k, n + 1) = B(k, n + 1) - sum;
      }
    }
    B(n, n + 1) = B(n, n + 1) / B(n, n);
    for (int k = n - 1; k >= 1; --k) {
      double sum = 0;
      for (int j = k + 1; j <= n; ++j) sum = sum + B(k, j) * B(j, n + 1);
      B(k, n + 1) = (B(k, n + 1) - sum) / B(k, k);
    }
  }

  void fitloop(const std::vector<double>& x, const std::vector<double>& y, int npts, int n,
               const int* list, double eps, int& status, int& niter) {
    std::array<double, 21> old{};
    double dchi = 0;
    niter = 0;
    status = 1;
    while (status < 2) {
      for (int i = 1; i <= n + 1; ++i)
        for (int j = 1; j <= n; ++j) m[i][j] = 0;
      double chisq = 0;
      for (int i = 1; i <= npts; ++i) {
        const double fi = gaussbg(x[static_cast<std::size_t>(i)]);
        const double dy = fi - y[static_cast<std::size_t>(i)];
        chisq = chisq + dy * dy;
        for (int l = 1; l <= n; ++l) {
          m[n + 1][l] = m[n + 1][l] - dyda[static_cast<std::size_t>(list[l])] * dy;
          for (int mm = 1; mm <= l; ++mm)
            m[l][mm] = m[l][mm] + dyda[static_cast<std::size_t>(list[l])] * dyda[static_cast<std::size_t>(list[mm])];
        }
      }
      for (int j = 1; j <= n; ++j)
        for (int k = 1; k < j; ++k) m[k][j] = m[j][k];
      int flag = 0;
      gausselim(n, 1, flag);
      if (flag == 1) {
        zeroPivotShown = true;
        status = 3;
        return;
      }
      for (int k = 1; k <= 5; ++k) old[static_cast<std::size_t>(k)] = fitpar[static_cast<std::size_t>(k)];
      double t = 1;
      int q = 1;
      double chinew = chisq + 2;
      while (chinew > chisq && q <= 8) {
        t = t / q;
        for (int l = 1; l <= n; ++l)
          fitpar[static_cast<std::size_t>(list[l])] = old[static_cast<std::size_t>(list[l])] + t * m[n + 1][l];
        if (fitpar[1] <= 0) fitpar[1] = old[1] / 1.1;
        chinew = 0;
        for (int i = 1; i <= npts; ++i) {
          const double r = gaussbg(x[static_cast<std::size_t>(i)]) - y[static_cast<std::size_t>(i)];
          chinew = chinew + r * r;
        }
        q = q + 1;
      }
      if (chinew >= chisq) {
        for (int k = 1; k <= 5; ++k) fitpar[static_cast<std::size_t>(k)] = old[static_cast<std::size_t>(k)];
        status = 3;
        chinew = chisq;
      } else {
        dchi = (chisq - chinew) / chinew;
        chisq = chinew;
        bool all = true;
        for (int l = 1; l <= n; ++l)
          if (!(std::fabs(m[n + 1][l]) <= eps * fitpar[static_cast<std::size_t>(list[l])])) all = false;
        if (all) status = 2;
      }
      if (status < 2 && dchi <= 0.001 * eps) status = 4;
      if (status < 2 && niter >= 30) status = 5;
      niter = niter + 1;
    }
    for (int k = 1; k <= 5; ++k) dyda[static_cast<std::size_t>(k)] = 0;
    for (int l = 1; l <= n; ++l) {
      for (int j = 1; j <= n; ++j) m[n + 1][j] = 0;
      m[n + 1][l] = 1;
      int flag = 0;
      gausselim(n, 2, flag);
      dyda[static_cast<std::size_t>(list[l])] = std::sqrt(std::fabs(m[n + 1][l]));
      fiterr[static_cast<std::size_t>(list[l])] = dyda[static_cast<std::size_t>(list[l])];
    }
  }

  void fitgauss(int lo, int hi, double& redchi, int& status, int& niter) {
    const int npts = hi - lo + 1;
    int list[6] = {};
    int n = 0;
    for (int k = 1; k <= 5; ++k)
      if (fitflag[static_cast<std::size_t>(k)] == 1) list[++n] = k;
    const double eps = 0.001 * std::sqrt(static_cast<double>(n));
    std::vector<double> x(static_cast<std::size_t>(npts) + 1), y(x.size()), sig(x.size());
    for (int i = 1; i <= npts; ++i) {
      x[static_cast<std::size_t>(i)] = lo + i - 1;
      y[static_cast<std::size_t>(i)] = spektrum[static_cast<std::size_t>(lo + i - 1)];
      sig[static_cast<std::size_t>(i)] = cntsig(y[static_cast<std::size_t>(i)]);
    }
    fitloop(x, y, npts, n, list, eps, status, niter);
    double chi2 = 0;
    for (int i = 1; i <= npts; ++i) {
      const double r = gaussbg(x[static_cast<std::size_t>(i)]) - spektrum[static_cast<std::size_t>(lo + i - 1)];
      chi2 = chi2 + r * r / (sig[static_cast<std::size_t>(i)] * sig[static_cast<std::size_t>(i)]);
    }
    redchi = chi2 / (npts - 5);
  }
};

}  // namespace ge::reference
