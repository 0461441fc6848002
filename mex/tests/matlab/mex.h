/* A stand-in for MATLAB's mex.h, for a compile-and-link check of the MATLAB
 * branch of mex/mexgateway.cpp where MATLAB is not installed
 * (scripts/test-matlab-build.sh). It declares, with the signatures of
 * MATLAB's documented MEX and matrix API (R2017b, separate complex storage,
 * 64-bit sizes), exactly the part of the API that the gateway uses, and
 * nothing else: a call to anything not declared here fails the check, and so
 * does a declaration missing from the gateway itself (utIsInterruptPending,
 * which MATLAB's headers do not declare, is deliberately absent). */
#ifndef GMSMOOTH_MATLAB_STUB_MEX_H
#define GMSMOOTH_MATLAB_STUB_MEX_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An array of MATLAB's, known only through the functions below. */
typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef size_t mwIndex;
typedef enum { mxREAL, mxCOMPLEX } mxComplexity;
typedef bool mxLogical;
/* MATLAB's CHAR16_T: UTF-16 code units. */
#ifdef __cplusplus
typedef char16_t mxChar;
#else
typedef unsigned short mxChar;
#endif

size_t mxGetM(const mxArray* pa);
size_t mxGetN(const mxArray* pa);
mwSize mxGetNumberOfDimensions(const mxArray* pa);
bool mxIsDouble(const mxArray* pa);
bool mxIsComplex(const mxArray* pa);
bool mxIsSparse(const mxArray* pa);
bool mxIsChar(const mxArray* pa);
size_t mxGetNumberOfElements(const mxArray* pa);
mxChar* mxGetChars(const mxArray* pa);
double* mxGetPr(const mxArray* pa);
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
void mxDestroyArray(mxArray* pa);
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** fieldnames);
void mxSetFieldByNumber(mxArray* pa, mwIndex i, int fieldnum, mxArray* value);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);
void mxSetCell(mxArray* pa, mwIndex i, mxArray* value);
mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n);
mxLogical* mxGetLogicals(const mxArray* pa);
mxArray* mxCreateString(const char* str);

void mexWarnMsgIdAndTxt(const char* warningid, const char* warningmsg, ...);
void mexErrMsgIdAndTxt(const char* errorid, const char* errormsg, ...);
int mexAtExit(void (*exit_fcn)(void));
void mexLock(void);
void mexUnlock(void);

/* The entry that MATLAB calls, with C linkage. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#ifdef __cplusplus
}
#endif

#endif
