// Params: Doc
window.alert("OnDocOpened: " + Doc.Name);
