#include "AnalysisContext.h"

void CAnalysisContext::ParseAPP12() { SkipSegment(); }
