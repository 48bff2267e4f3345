// The thirteen members of a C_RNNLayer as one list, for code that treats
// every value of a copy alike: comparing two copies, filling a copy, checking
// its values.
#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "arrays/checked_array.h"
#include "network/rnn.h"

// What a member holds.
enum class MemberKind {
  kActivation,   // input, hidden, output, target
  kParameter,    // the biases and the weight matrices
  kSensitivity,  // bias_history, input_history, hidden_history
};

// Calls visit(name, kind, member...) for each member in declaration order,
// with that member of every copy given (one copy, or two side by side).
// A member is a CVector<double>&, a CMatrix& or a CTensor3&.
template <class Visit, class... Copies>
void for_each_member(Visit&& visit, Copies&... copies) {
  static_assert(sizeof...(Copies) > 0, "for_each_member needs a copy");
  visit("input", MemberKind::kActivation, copies.input...);
  visit("hidden", MemberKind::kActivation, copies.hidden...);
  visit("output", MemberKind::kActivation, copies.output...);
  visit("target", MemberKind::kActivation, copies.target...);
  visit("hidden_bias", MemberKind::kParameter, copies.hidden_bias...);
  visit("input_hidden", MemberKind::kParameter, copies.input_hidden...);
  visit("hidden_hidden", MemberKind::kParameter, copies.hidden_hidden...);
  visit("output_bias", MemberKind::kParameter, copies.output_bias...);
  visit("input_output", MemberKind::kParameter, copies.input_output...);
  visit("hidden_output", MemberKind::kParameter, copies.hidden_output...);
  visit("bias_history", MemberKind::kSensitivity, copies.bias_history...);
  visit("input_history", MemberKind::kSensitivity, copies.input_history...);
  visit("hidden_history", MemberKind::kSensitivity, copies.hidden_history...);
}

// Calls f(element, i, j, k) for every element of a member in index order,
// through the index operators; the indices that a member lacks are 0.
template <class F>
void for_each_element(CVector<double>& v, F&& f) {
  for (int i = 0; i < v.size; ++i) f(v[i], i, 0, 0);
}
template <class F>
void for_each_element(CMatrix& m, F&& f) {
  for (int i = 0; i < m.size1; ++i)
    for (int j = 0; j < m.size2; ++j) f(m[i][j], i, j, 0);
}
template <class F>
void for_each_element(CTensor3& t, F&& f) {
  for (int i = 0; i < t.size1; ++i)
    for (int j = 0; j < t.size2; ++j)
      for (int k = 0; k < t.size3; ++k) f(t[i][j][k], i, j, k);
}

// The element at the indices that for_each_element names.
inline double& element_at(CVector<double>& v, int i, int, int) { return v[i]; }
inline double& element_at(CMatrix& m, int i, int j, int) { return m[i][j]; }
inline double& element_at(CTensor3& t, int i, int j, int k) { return t[i][j][k]; }

// A member's extents, 1 for the indices that it lacks.
inline std::array<int, 3> extents_of(const CVector<double>& v) { return {v.size, 1, 1}; }
inline std::array<int, 3> extents_of(const CMatrix& m) { return {m.size1, m.size2, 1}; }
inline std::array<int, 3> extents_of(const CTensor3& t) { return {t.size1, t.size2, t.size3}; }

// The first element in which two copies differ (compared with ==, as
// EXPECT_EQ does) among the members of one kind, or empty when all are equal.
inline std::string first_difference(C_RNNLayer& a, C_RNNLayer& b, MemberKind which) {
  std::string first;
  for_each_member(
      [&](const char* name, MemberKind kind, auto& x, auto& y) {
        if (kind != which || !first.empty()) return;
        if (extents_of(x) != extents_of(y)) {
          first = std::string(name) + ": the extents differ";
          return;
        }
        for_each_element(x, [&](double& v, int i, int j, int k) {
          const double w = element_at(y, i, j, k);
          if (!first.empty() || v == w) return;
          char text[160];
          std::snprintf(text, sizeof text, "%s[%d][%d][%d]: %a against %a", name, i, j, k, v, w);
          first = text;
        });
      },
      a, b);
  return first;
}

// The first element of any member of two copies whose bits differ, or empty
// (a zero's sign and a NaN's payload count too).
inline std::string first_bit_difference(C_RNNLayer& a, C_RNNLayer& b) {
  std::string first;
  for_each_member(
      [&](const char* name, MemberKind, auto& x, auto& y) {
        if (!first.empty()) return;
        if (extents_of(x) != extents_of(y)) {
          first = std::string(name) + ": the extents differ";
          return;
        }
        for_each_element(x, [&](double& v, int i, int j, int k) {
          const double w = element_at(y, i, j, k);
          if (!first.empty() || std::memcmp(&v, &w, sizeof v) == 0) return;
          char text[160];
          std::snprintf(text, sizeof text, "%s[%d][%d][%d]: %a against %a", name, i, j, k, v, w);
          first = text;
        });
      },
      a, b);
  return first;
}
