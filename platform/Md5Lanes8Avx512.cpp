// The eight lanes again with AVX-512VL, whose rotate and three-way logic take a step in fewer
// instructions.
#define TN_MD5_LANES8_NAME Md5Blocks8Avx512
#include "platform/Md5Lanes8.cpp"
