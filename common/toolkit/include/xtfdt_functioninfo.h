// One entry of a DTM's function table: an FDT function, a user interface, a document or a group
// of them, as the DTM class lists its functions and the frame asks for them (function list,
// function calls, documentation).
//
// T is the DTM class: a function without user interface is one of its member functions, run on
// the DTM object when the frame invokes it.
#pragma once

#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/types.h"

template <class T>
struct SxtFDT_FunctionInfo {
    // What IDtm::InvokeFunctionRequest runs; its result decides the success the frame is told.
    using Function = HRESULT (T::*)();

    int m_nFuncType;             // kind of entry; 0 ends the table
    int m_nApplicationId;        // FDT application id of a standard function
    int m_nFunctionId;           // the FDT functionId, unique within the DTM
    LPCSTR m_strName;            // fdt:name; texts are 8-bit text or string-resource ids
    LPCSTR m_strLabel;           // menu text, also the text of the function's audit events
    LPCSTR m_strHelp;
    LPCSTR m_strIconName;
    BYTE m_byFlags;
    DWORD m_dwMinUserLevel;      // lowest FDT user level that sees the function
    DWORD m_dwOperationPhases;   // phases in which it is listed; 0xFFFFFFFF: always
    BOOL m_bConcealed;           // never listed
    Function m_pFunct;           // null for user-interface functions
    const CLSID* m_pClsid;       // the user interface's class, may be null
    LPCSTR m_strActiveXProgID;   // the user interface's ProgID
    BOOL m_bPrintable;           // the function has a documentation document
    BOOL m_bResizable;           // the frame may resize its window
    LPCSTR m_strDocument;        // document file, or an application's command line
    LPCSTR m_strProgram;         // program that opens the document, or the application
    LPCSTR m_strMimeType;
};
