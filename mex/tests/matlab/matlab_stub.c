/* Definitions of the symbols that MATLAB's libmx, libmex and libut provide to
 * the gateway, for linking the MATLAB branch of mex/mexgateway.cpp where
 * MATLAB is not installed (scripts/test-matlab-build.sh). They are never
 * run: they exist so that the link fails when the gateway uses a symbol under
 * a name or linkage that MATLAB does not provide. Compiled as C, with the
 * stub mex.h, so that each definition matches its declaration. */
#include "mex.h"

size_t mxGetM(const mxArray* pa) { (void)pa; return 0; }
size_t mxGetN(const mxArray* pa) { (void)pa; return 0; }
mwSize mxGetNumberOfDimensions(const mxArray* pa) { (void)pa; return 2; }
bool mxIsDouble(const mxArray* pa) { (void)pa; return false; }
bool mxIsComplex(const mxArray* pa) { (void)pa; return false; }
bool mxIsSparse(const mxArray* pa) { (void)pa; return false; }
double* mxGetPr(const mxArray* pa) { (void)pa; return NULL; }
bool mxIsChar(const mxArray* pa) { (void)pa; return false; }
size_t mxGetNumberOfElements(const mxArray* pa) { (void)pa; return 0; }
mxChar* mxGetChars(const mxArray* pa) { (void)pa; return NULL; }
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
  (void)m; (void)n; (void)flag;
  return NULL;
}
void mxDestroyArray(mxArray* pa) { (void)pa; }
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** fieldnames) {
  (void)m; (void)n; (void)nfields; (void)fieldnames;
  return NULL;
}
void mxSetFieldByNumber(mxArray* pa, mwIndex i, int fieldnum, mxArray* value) {
  (void)pa; (void)i; (void)fieldnum; (void)value;
}
mxArray* mxCreateCellMatrix(mwSize m, mwSize n) { (void)m; (void)n; return NULL; }
void mxSetCell(mxArray* pa, mwIndex i, mxArray* value) { (void)pa; (void)i; (void)value; }
mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n) { (void)m; (void)n; return NULL; }
mxLogical* mxGetLogicals(const mxArray* pa) { (void)pa; return NULL; }
mxArray* mxCreateString(const char* str) { (void)str; return NULL; }

void mexWarnMsgIdAndTxt(const char* warningid, const char* warningmsg, ...) {
  (void)warningid; (void)warningmsg;
}
void mexErrMsgIdAndTxt(const char* errorid, const char* errormsg, ...) {
  (void)errorid; (void)errormsg;
}
int mexAtExit(void (*exit_fcn)(void)) { (void)exit_fcn; return 0; }
void mexLock(void) {}
void mexUnlock(void) {}

/* libut's interrupt check, which no MATLAB header declares. */
bool utIsInterruptPending(void);
bool utIsInterruptPending(void) { return false; }
