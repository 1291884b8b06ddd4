// Params: Doc
window.alert("OnDocActivate: " + Doc.Name);
