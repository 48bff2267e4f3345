#include "train/runs/checkpoint_fields.h"

#include <cmath>

#include "train/core/format.h"

std::vector<double> values_of(CVector<double>& v) {
  std::vector<double> values;
  for (int i = 0; i < v.size; ++i) values.push_back(v[i]);
  return values;
}
std::vector<double> values_of(CMatrix& m) {
  std::vector<double> values;
  for (int i = 0; i < m.size1; ++i)
    for (int j = 0; j < m.size2; ++j) values.push_back(m[i][j]);
  return values;
}
std::vector<double> values_of(CTensor3& t) {
  std::vector<double> values;
  for (int i = 0; i < t.size1; ++i)
    for (int j = 0; j < t.size2; ++j)
      for (int k = 0; k < t.size3; ++k) values.push_back(t[i][j][k]);
  return values;
}
std::vector<std::uint32_t> extents_of(const CVector<double>& v) {
  return {static_cast<std::uint32_t>(v.size)};
}
std::vector<std::uint32_t> extents_of(const CMatrix& m) {
  return {static_cast<std::uint32_t>(m.size1), static_cast<std::uint32_t>(m.size2)};
}
std::vector<std::uint32_t> extents_of(const CTensor3& t) {
  return {static_cast<std::uint32_t>(t.size1), static_cast<std::uint32_t>(t.size2),
          static_cast<std::uint32_t>(t.size3)};
}
void set_values(CVector<double>& v, const std::vector<double>& values) {
  size_t x = 0;
  for (int i = 0; i < v.size; ++i) v[i] = values[x++];
}
void set_values(CMatrix& m, const std::vector<double>& values) {
  size_t x = 0;
  for (int i = 0; i < m.size1; ++i)
    for (int j = 0; j < m.size2; ++j) m[i][j] = values[x++];
}
void set_values(CTensor3& t, const std::vector<double>& values) {
  size_t x = 0;
  for (int i = 0; i < t.size1; ++i)
    for (int j = 0; j < t.size2; ++j)
      for (int k = 0; k < t.size3; ++k) t[i][j][k] = values[x++];
}

namespace {

std::string extents_text(const std::vector<std::uint32_t>& extents) {
  if (extents.empty()) return "a scalar";
  std::string text;
  for (std::uint32_t e : extents) text += (text.empty() ? "" : " x ") + std::to_string(e);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- writer

Task CFieldWriter::TaskName(const char* name, const Task& task) {
  Current().AddText(name, task_name(task));
  return task;
}

LearningRule CFieldWriter::Rule(const char* name, const LearningRule& rule) {
  Current().AddText(name, learning_rule_name(rule));
  return rule;
}

void CFieldWriter::Random(const std::string& words, const std::string& position, const std::string&,
                          RandomSource& source) {
  const RandomSource::State state = source.Saved();
  Current().AddIntegers(words, {RandomSource::kWords},
                        std::vector<std::int64_t>(state.words, state.words + RandomSource::kWords));
  Current().AddInteger(position, state.position);
}

// ---------------------------------------------------------------- reader

const CheckpointField* CFieldReader::Get(const std::string& section, const std::string& field,
                                         FieldType type,
                                         const std::vector<std::uint32_t>& extents) {
  if (!error.empty()) return nullptr;
  const CheckpointSection* s = checkpoint_.Find(section);
  if (s == nullptr) {
    Fail("there is no section '" + section + "'");
    return nullptr;
  }
  const CheckpointField* f = s->Find(field);
  if (f == nullptr) {
    Fail("section '" + section + "' has no field '" + field + "'");
    return nullptr;
  }
  static const char* const kTypes[] = {"", "doubles", "integers", "a text"};
  if (f->type != type) {
    Fail("field '" + field + "' of section '" + section + "' holds " +
         kTypes[static_cast<int>(f->type)] + ", not " + kTypes[static_cast<int>(type)]);
    return nullptr;
  }
  if (type != FieldType::kText && f->extents != extents) {
    Fail("the extents do not fit: field '" + field + "' of section '" + section + "' is " +
         extents_text(f->extents) + ", not " + extents_text(extents));
    return nullptr;
  }
  return f;
}

bool CFieldReader::ReadInteger(const std::string& section, const std::string& field, long long lo,
                               long long hi, long long* value) {
  const CheckpointField* f = Get(section, field, FieldType::kInteger, {});
  if (f == nullptr) return false;
  if (f->integers[0] < lo || f->integers[0] > hi) {
    Fail(format("field '%s' of section '%s' is %lld (%lld to %lld)", field.c_str(), section.c_str(),
                static_cast<long long>(f->integers[0]), lo, hi));
    return false;
  }
  *value = f->integers[0];
  return true;
}

double CFieldReader::Double(const char* name, double& value) {
  const CheckpointField* f = Get(section_, name, FieldType::kDouble, {});
  if (f == nullptr) return 0.0;
  const double v = f->doubles[0];
  Later([&value, v] { value = v; });
  return v;
}

double CFieldReader::Double(const char* name, double& value, double lo, double hi) {
  const CheckpointField* f = Get(section_, name, FieldType::kDouble, {});
  if (f == nullptr) return 0.0;
  const double v = f->doubles[0];
  if (!(v >= lo && v <= hi)) {
    Fail(format("field '%s' of section '%s' is %g (%g to %g)", name, section_.c_str(), v, lo, hi));
    return 0.0;
  }
  Later([&value, v] { value = v; });
  return v;
}

bool CFieldReader::AllFinite(const std::string& name, const CheckpointField& field) {
  for (double v : field.doubles)
    if (!std::isfinite(v)) {
      Fail(format("field '%s' of section '%s' holds %g, not a finite number", name.c_str(),
                  section_.c_str(), v));
      return false;
    }
  return true;
}

Task CFieldReader::TaskName(const char* name, Task& task) {
  const CheckpointField* f = Get(section_, name, FieldType::kText, {});
  Task found = kDefaultTask;
  if (f == nullptr) return found;
  if (!task_from_name(f->text, &found)) {
    Fail("the task '" + shown_text(f->text) + "' is not one that this rtrl-train trains");
    return kDefaultTask;
  }
  Later([&task, found] { task = found; });
  return found;
}

bool CFieldReader::Optional(const char* name, bool) {
  const CheckpointSection* section = checkpoint_.Find(section_);
  return section != nullptr && section->Find(name) != nullptr;
}

LearningRule CFieldReader::Rule(const char* name, LearningRule& rule) {
  const CheckpointField* f = Get(section_, name, FieldType::kText, {});
  LearningRule found = kDefaultLearningRule;
  if (f == nullptr) return found;
  if (!learning_rule_from_name(f->text, &found)) {
    Fail("the method '" + shown_text(f->text) + "' is not one that this rtrl-train runs");
    return kDefaultLearningRule;
  }
  Later([&rule, found] { rule = found; });
  return found;
}

void CFieldReader::Random(const std::string& words, const std::string& position,
                          const std::string& which, RandomSource& source) {
  const CheckpointField* w = Get(section_, words, FieldType::kInteger, {RandomSource::kWords});
  long long at = 0;
  if (!ReadInteger(section_, position, 0, RandomSource::kWords, &at)) return;
  RandomSource::State state;
  for (int i = 0; i < RandomSource::kWords; ++i) {
    if (w->integers[i] < 0 || w->integers[i] > 0xFFFFFFFFLL)
      return Fail("a word of " + which + " is out of bounds");
    state.words[i] = static_cast<std::uint32_t>(w->integers[i]);
  }
  state.position = static_cast<std::uint32_t>(at);
  Later([&source, state] { source.Restore(state); });
}

size_t CFieldReader::PointCount(const char* first, size_t most) {
  if (!error.empty()) return 0;
  const CheckpointSection* s = checkpoint_.Find(section_);
  const CheckpointField* f = s != nullptr ? s->Find(first) : nullptr;
  if (f == nullptr || f->extents.size() != 1) {
    Get(section_, first, FieldType::kInteger, {0});  // says what is missing
    Fail("section '" + section_ + "' has no points");
    return 0;
  }
  const std::uint32_t n = f->extents[0];
  if (n < 1 || n > most) {
    Fail(format("the extents do not fit: section '%s' has %u points (1 to %zu)", section_.c_str(),
                n, most));
    return 0;
  }
  return n;
}

void CFieldReader::Fail(const std::string& what) {
  if (error.empty()) error = (name_.empty() ? "" : "checkpoint " + name_ + ": ") + what;
}

void CFieldReader::Commit() {
  for (const std::function<void()>& put : puts_) put();
  puts_.clear();
}
