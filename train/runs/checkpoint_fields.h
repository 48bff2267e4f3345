// The two ends of one list of fields: a walk over what a checkpoint holds
// (a function template of a visitor, such as Trainer::WalkState) names each
// field once, with its section, its member and its bounds, and runs with a
// CFieldWriter to save or a CFieldReader to read back. Each visit returns
// the value that the field has (the member's when writing, the file's when
// reading), so that a later field can take its bounds from an earlier one.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "arrays/checked_array.h"
#include "network/learning_rules.h"
#include "network/random_source.h"
#include "network/rule_count.h"
#include "task/targets.h"
#include "train/files/checkpoint_file.h"

constexpr long long kMaxCount = std::numeric_limits<long long>::max();

// The values of an array in index order, its extents, and back.
std::vector<double> values_of(CVector<double>& v);
std::vector<double> values_of(CMatrix& m);
std::vector<double> values_of(CTensor3& t);
std::vector<std::uint32_t> extents_of(const CVector<double>& v);
std::vector<std::uint32_t> extents_of(const CMatrix& m);
std::vector<std::uint32_t> extents_of(const CTensor3& t);
void set_values(CVector<double>& v, const std::vector<double>& values);
void set_values(CMatrix& m, const std::vector<double>& values);
void set_values(CTensor3& t, const std::vector<double>& values);

// What both ends share: a rule's state member is an array, a random
// source, kept as its words and position, or a count, kept as an integer
// within its bounds.
template <class Derived>
class CFieldWalk {
 public:
  template <class Array>
  void Member(const std::string& name, Array& member) {
    static_cast<Derived*>(this)->Doubles(name, member);
  }
  void Member(const std::string& name, RandomSource& source) {
    static_cast<Derived*>(this)->Random(name + "_words", name + "_position",
                                        "the random source '" + name + "'", source);
  }
  void Member(const std::string& name, RuleCount& count) {
    static_cast<Derived*>(this)->Integer(name.c_str(), count.value, 0, count.most);
  }
};

// Saves the fields into the sections of a checkpoint, a section where the
// walk begins one.
class CFieldWriter : public CFieldWalk<CFieldWriter> {
 public:
  explicit CFieldWriter(Checkpoint* checkpoint) : checkpoint_(checkpoint) {}

  void Section(const std::string& name) { checkpoint_->sections.emplace_back(name); }
  template <class T>
  long long Integer(const char* name, const T& value, long long, long long) {
    Current().AddInteger(name, static_cast<std::int64_t>(value));
    return static_cast<long long>(value);
  }
  double Double(const char* name, const double& value) {
    Current().AddDouble(name, value);
    return value;
  }
  double Double(const char* name, const double& value, double, double) {
    return Double(name, value);
  }
  LearningRule Rule(const char* name, const LearningRule& rule);
  Task TaskName(const char* name, const Task& task);
  // Whether the field that files made before it lack is in the walk: when
  // writing, written only when it holds more than they all meant.
  bool Optional(const char*, bool written) { return written; }
  template <class Array>
  void Doubles(const std::string& name, Array& member) {
    Current().AddDoubles(name, extents_of(member), values_of(member));
  }
  void Random(const std::string& words, const std::string& position, const std::string& which,
              RandomSource& source);
  // A square of counts, such as the sums grid's.
  template <int kSide>
  std::vector<long long> Counts(const char* name, long long (&counts)[kSide][kSide]) {
    std::vector<long long> values(&counts[0][0], &counts[0][0] + kSide * kSide);
    Current().AddIntegers(name, {kSide, kSide},
                          std::vector<std::int64_t>(values.begin(), values.end()));
    return values;
  }
  // The points of a chart: their number, and a column per member.
  template <class Point>
  size_t Points(const char*, std::vector<Point>* points, size_t) {
    return points->size();
  }
  template <class Point, class T>
  void Column(const char* name, std::vector<Point>& points, T Point::*member, const char* = "") {
    const std::uint32_t n = static_cast<std::uint32_t>(points.size());
    if constexpr (std::is_floating_point_v<T>) {
      std::vector<double> values;
      for (const Point& p : points) values.push_back(p.*member);
      Current().AddDoubles(name, {n}, values);
    } else {
      std::vector<std::int64_t> values;
      for (const Point& p : points) values.push_back(p.*member);
      Current().AddIntegers(name, {n}, values);
    }
  }
  // What the fields say about each other: the saved state always fits.
  void Fail(const std::string&) {}

 private:
  CheckpointSection& Current() { return checkpoint_->sections.back(); }
  Checkpoint* checkpoint_;
};

// Reads the fields back: each is looked up and checked (its type, extents
// and bounds) as the walk comes to it, and what it holds is put into its
// member only by Commit, once every field of the walk has fitted. The first
// field that is missing or does not fit becomes error, and later ones are
// not read.
class CFieldReader : public CFieldWalk<CFieldReader> {
 public:
  // name: the file, for the messages ("checkpoint <name>: ..."); empty: none.
  CFieldReader(const Checkpoint& checkpoint, std::string name)
      : checkpoint_(checkpoint), name_(std::move(name)) {}

  void Section(const std::string& name) { section_ = name; }
  template <class T>
  long long Integer(const char* name, T& value, long long lo, long long hi) {
    long long v = 0;
    if (!ReadInteger(section_, name, lo, hi, &v)) return 0;
    Later([&value, v] { value = static_cast<T>(v); });
    return v;
  }
  double Double(const char* name, double& value);
  // A number from lo to hi (not NaN).
  double Double(const char* name, double& value, double lo, double hi);
  LearningRule Rule(const char* name, LearningRule& rule);
  Task TaskName(const char* name, Task& task);
  // Whether the field is in the file's current section: a field that files
  // made before it lack, which then keeps the value it has.
  bool Optional(const char* name, bool);
  // An array of finite numbers with the member's extents.
  template <class Array>
  void Doubles(const std::string& name, Array& member) {
    const CheckpointField* f = Get(section_, name, FieldType::kDouble, extents_of(member));
    if (f == nullptr || !AllFinite(name, *f)) return;
    Later([&member, f] { set_values(member, f->doubles); });
  }
  void Random(const std::string& words, const std::string& position, const std::string& which,
              RandomSource& source);
  template <int kSide>
  std::vector<long long> Counts(const char* name, long long (&counts)[kSide][kSide]) {
    const CheckpointField* f = Get(section_, name, FieldType::kInteger, {kSide, kSide});
    if (f == nullptr) return std::vector<long long>();
    Later([&counts, f] {
      for (int c = 0; c < kSide * kSide; ++c) counts[c / kSide][c % kSide] = f->integers[c];
    });
    return std::vector<long long>(f->integers.begin(), f->integers.end());
  }
  // The number of points in the field first of the section, 1 to most (the
  // last the pending one), *points made as long; 0 with error set.
  template <class Point>
  size_t Points(const char* first, std::vector<Point>* points, size_t most) {
    const size_t n = PointCount(first, most);
    points->assign(n, Point{});
    return n;
  }
  // A column of the points; for an integer member of type int, out_of_bounds
  // says what is wrong with a value below 0 or above the largest int.
  template <class Point, class T>
  void Column(const char* name, std::vector<Point>& points, T Point::*member,
              const char* out_of_bounds = "") {
    const std::uint32_t n = static_cast<std::uint32_t>(points.size());
    constexpr bool kDouble = std::is_floating_point_v<T>;
    const CheckpointField* f =
        Get(section_, name, kDouble ? FieldType::kDouble : FieldType::kInteger, {n});
    if (f == nullptr) return;
    if constexpr (!kDouble && std::is_same_v<T, int>) {
      for (std::int64_t v : f->integers)
        if (v < 0 || v > std::numeric_limits<int>::max()) return Fail(out_of_bounds);
    }
    Later([&points, member, f] {
      for (size_t k = 0; k < points.size(); ++k) {
        if constexpr (kDouble)
          points[k].*member = f->doubles[k];
        else
          points[k].*member = static_cast<T>(f->integers[k]);
      }
    });
  }

  // The field of that type and extents (those of a text aside), or null
  // with error set.
  const CheckpointField* Get(const std::string& section, const std::string& field, FieldType type,
                             const std::vector<std::uint32_t>& extents);
  // A whole number from lo to hi into *value, or false with error set.
  bool ReadInteger(const std::string& section, const std::string& field, long long lo, long long hi,
                   long long* value);
  // The first thing that is wrong, after "checkpoint <name>: " (after
  // nothing when the name is empty).
  void Fail(const std::string& what);
  // Puts every field read into its member, in the order of the walk.
  void Commit();

  std::string error;

 private:
  void Later(std::function<void()> put) { puts_.push_back(std::move(put)); }
  bool AllFinite(const std::string& name, const CheckpointField& field);
  size_t PointCount(const char* first, size_t most);

  const Checkpoint& checkpoint_;
  const std::string name_;
  std::string section_;
  std::vector<std::function<void()>> puts_;
};
