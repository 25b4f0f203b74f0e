#include "AnalysisContext.h"

void CAnalysisContext::ParseAPP1() { SkipSegment(); }

void CAnalysisContext::InterpretExifTag(std::uint16_t, std::uint16_t, std::int32_t, std::uint32_t,
                                        const unsigned char*, ExifWalk&) {}
