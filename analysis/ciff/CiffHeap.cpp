#include "AnalysisContext.h"

void CAnalysisContext::ParseCiffHeapFile(kalvoren::ByteView) {}

void CAnalysisContext::ParseCiffHeap(const unsigned char*, std::int32_t, int) {}
