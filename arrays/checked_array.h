// Bounds-checked containers that hold every number of the system.
//
//   CVector<T>  v[index]       size elements; block not counted
//   CMatrix     m[i][j]        size1 rows of size2 doubles; each row a block
//   CTensor3    t[i][j][k]     size1 x size2 rows of size3 doubles
//
// Every index operator tests its index against the extent and ends the
// program with a report when it is out of range; the tests run in index
// order, so the first index out of range is the one reported. A proxy tests
// against its own copy of the extent, taken when the proxy was made; a loop
// bounded by that very copy lets the compiler prove the test true.
//
// Resize always takes fresh blocks, carries over the elements inside both the
// old and the new extents and sets all others to zero. Fill copies the common
// leading region and changes nothing else. Containers are never copied.
#pragma once

#include <cstring>

#include "arrays/allocation.h"

template <class T>
class CVector {
 public:
  int size;
  T* v;

  CVector() : size(0), v(nullptr) {}
  explicit CVector(int count) : size(count), v(array_block<T>(count)) {
    if (count > 0) std::memset(static_cast<void*>(v), 0, sizeof(T) * count);
  }
  ~CVector() { release_block(v); }
  CVector(const CVector&) = delete;
  CVector& operator=(const CVector&) = delete;

  void Resize(int count) {
    T* block = array_block<T>(count);
    int m = size < count ? size : count;
    for (int x = 0; x < m; ++x) block[x] = v[x];
    for (int x = m; x < count; ++x) block[x] = T();
    release_block(v);
    v = block;
    size = count;
  }

  void Fill(const CVector& other) {
    int m = size < other.size ? size : other.size;
    for (int x = 0; x < m; ++x) v[x] = other.v[x];
  }

  T& operator[](int index) {
    RTRL_CHECK(index >= 0 && index < size);
    return v[index];
  }

  // A proxy for count elements from first on, tested once when made; each
  // element access through it tests its index against count, which a loop
  // bounded by count lets the compiler prove true.
  class safe_accessor {
   public:
    T* v;
    int size;
    safe_accessor(T* v, int size) : v(v), size(size) {}
    T& operator[](int index) {
      RTRL_CHECK(index >= 0 && index < size);
      return v[index];
    }
    // The count elements from first on, as a proxy of their own.
    safe_accessor Part(int first, int count) {
      RTRL_CHECK(first >= 0 && count >= 0 && count <= size - first);
      return safe_accessor(v + first, count);
    }
  };
  safe_accessor Part(int first, int count) {
    RTRL_CHECK(first >= 0 && count >= 0 && count <= size - first);
    return safe_accessor(v + first, count);
  }
};

class CMatrix {
 public:
  int size1;
  int size2;
  double** v;

  class safe_accessor {
   public:
    double* row;
    int size2;
    safe_accessor(double* row, int size2) : row(row), size2(size2) {}
    double& operator[](int j) {
      RTRL_CHECK(j >= 0 && j < size2);
      return row[j];
    }
    // The count columns from first on, as a row of their own (see
    // CVector::Part).
    safe_accessor Part(int first, int count) {
      RTRL_CHECK(first >= 0 && count >= 0 && count <= size2 - first);
      return safe_accessor(row + first, count);
    }
  };

  CMatrix() : size1(0), size2(0), v(nullptr) {}
  ~CMatrix() { Release(); }
  CMatrix(const CMatrix&) = delete;
  CMatrix& operator=(const CMatrix&) = delete;

  void Resize(int s1, int s2);
  // Row by row, each row of both matrices taken through its index test and
  // cut to the common columns once, so that the copy of a row runs as one
  // contiguous loop. The order of a copy changes no element. Inline, so that
  // a kernel that copies folds it into its own build.
  void Fill(const CMatrix& other) {
    CMatrix& from = const_cast<CMatrix&>(other);  // read only; its proxies are not const
    const int r = size1 < from.size1 ? size1 : from.size1;
    const int c = size2 < from.size2 ? size2 : from.size2;
    for (int i = 0; i < r; ++i) {
      safe_accessor to = (*this)[i].Part(0, c);
      safe_accessor source = from[i].Part(0, c);
      for (int j = 0; j < c; ++j) to[j] = source[j];
    }
  }

  safe_accessor operator[](int i) {
    RTRL_CHECK(i >= 0 && i < size1);
    return safe_accessor(v[i], size2);
  }

  // A copy of the extents and of the block of row pointers, for a kernel
  // that indexes one matrix many times: held in registers, they need not be
  // read again for every row. Its index test is the matrix's own.
  class view {
   public:
    int size1;
    int size2;
    double** v;
    safe_accessor operator[](int i) {
      RTRL_CHECK(i >= 0 && i < size1);
      return safe_accessor(v[i], size2);
    }
    // The first count rows alone, tested once when made; a loop bounded by
    // the new size1 lets the compiler prove each row's index test true.
    view Rows(int count) {
      RTRL_CHECK(count >= 0 && count <= size1);
      return view{count, size2, v};
    }
    // The count rows from first on, as a view of their own whose row 0 is
    // row first (see Rows).
    view Rows(int first, int count) {
      RTRL_CHECK(first >= 0 && count >= 0 && count <= size1 - first);
      return view{count, size2, v + first};
    }
    // The count columns from first on of every row (see Part), tested once
    // when made, so that taking a row does not test the columns again.
    class columns {
     public:
      int size1;
      int first;
      int size2;
      double** v;
      safe_accessor operator[](int i) {
        RTRL_CHECK(i >= 0 && i < size1);
        return safe_accessor(v[i] + first, size2);
      }
    };
    columns Columns(int first, int count) {
      RTRL_CHECK(first >= 0 && count >= 0 && count <= size2 - first);
      return columns{size1, first, count, v};
    }
  };
  view View() { return view{size1, size2, v}; }

 private:
  void Release();
};

class CTensor3 {
 public:
  int size1;
  int size2;
  int size3;
  double*** v;

  class safe_accessor2 {
   public:
    double* row;
    int size3;
    safe_accessor2(double* row, int size3) : row(row), size3(size3) {}
    double& operator[](int k) {
      RTRL_CHECK(k >= 0 && k < size3);
      return row[k];
    }
    // The count elements from first on, as a row of their own (see
    // CVector::Part).
    safe_accessor2 Part(int first, int count) {
      RTRL_CHECK(first >= 0 && count >= 0 && count <= size3 - first);
      return safe_accessor2(row + first, count);
    }
  };

  class safe_accessor {
   public:
    double** rows;
    int size2;
    int size3;
    safe_accessor(double** rows, int size2, int size3) : rows(rows), size2(size2), size3(size3) {}
    safe_accessor2 operator[](int j) {
      RTRL_CHECK(j >= 0 && j < size2);
      return safe_accessor2(rows[j], size3);
    }
  };

  CTensor3() : size1(0), size2(0), size3(0), v(nullptr) {}
  ~CTensor3() { Release(); }
  CTensor3(const CTensor3&) = delete;
  CTensor3& operator=(const CTensor3&) = delete;

  void Resize(int s1, int s2, int s3);

  safe_accessor operator[](int i) {
    RTRL_CHECK(i >= 0 && i < size1);
    return safe_accessor(v[i], size2, size3);
  }

 private:
  void Release();
};
