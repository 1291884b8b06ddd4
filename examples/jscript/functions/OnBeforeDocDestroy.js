// Params: Doc
window.alert("OnBeforeDocDestroy: " + Doc.Name);
