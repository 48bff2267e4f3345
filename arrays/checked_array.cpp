/*
 * Reallocates the nested blocks behind CMatrix and CTensor3. Each Resize builds and zeroes a
 * complete new set of blocks, copies the shared elements, then frees the old set, so both sets are
 * in memory during the copy.
 */
#include "arrays/checked_array.h"

void CMatrix::Release() {
  if (v == nullptr) return;
  for (int i = 0; i < size1; ++i) release_block(v[i]);
  release_block(v);
}

void CMatrix::Resize(int s1, int s2) {
  double** rows = new_double_ptr(s1);
  for (int i = 0; i < s1; ++i) rows[i] = nullptr;
  for (int i = 0; i < s1; ++i) {
    rows[i] = new_double(s2);
    if (s2 > 0) std::memset(rows[i], 0, sizeof(double) * s2);
  }
  // Carry over the overlap, column by column.
  for (int j = 0; j < s2; ++j)
    for (int i = 0; i < s1; ++i)
      if (i < size1 && j < size2) rows[i][j] = v[i][j];
  // Release counts the old rows by size1, so it must run before the extents change, and after the
  // copy has read v.
  Release();
  v = rows;
  size1 = s1;
  size2 = s2;
}

void CTensor3::Release() {
  if (v == nullptr) return;
  for (int i = 0; i < size1; ++i) {
    if (v[i] == nullptr) continue;
    for (int j = 0; j < size2; ++j) release_block(v[i][j]);
    release_block(v[i]);
  }
  release_block(v);
}

// Going from 2 x 3 x 4 to 3 x 3 x 2 keeps 2 x 3 x 2 = 12 elements; the other 6 of 18 stay zero.
void CTensor3::Resize(int s1, int s2, int s3) {
  double*** top = new_double_ptr_ptr(s1);
  for (int i = 0; i < s1; ++i) top[i] = nullptr;
  for (int i = 0; i < s1; ++i) {
    top[i] = new_double_ptr(s2);
    for (int j = 0; j < s2; ++j) top[i][j] = nullptr;
    for (int j = 0; j < s2; ++j) {
      top[i][j] = new_double(s3);
      if (s3 > 0) std::memset(top[i][j], 0, sizeof(double) * s3);
    }
  }
  // Carry over the overlap, k outermost, i innermost.
  for (int k = 0; k < s3; ++k)
    for (int j = 0; j < s2; ++j)
      for (int i = 0; i < s1; ++i)
        if (i < size1 && j < size2 && k < size3) top[i][j][k] = v[i][j][k];
  Release();
  v = top;
  size1 = s1;
  size2 = s2;
  size3 = s3;
}
