// Small dense linear algebra for the fits of the analysis: a symmetric
// positive definite solve and inverse (Cholesky), sizes of a few dozen.
#pragma once

#include <vector>

namespace ge {

// Solves A x = b in place (b becomes x) for a symmetric positive definite n x n
// A stored row by row. False when A is not positive definite (then b is unspecified).
bool solveSymmetric(std::vector<double> a, std::vector<double>& b, int n);

// Inverse of a symmetric positive definite matrix, or false.
bool invertSymmetric(const std::vector<double>& a, std::vector<double>& inverse, int n);

}  // namespace ge
