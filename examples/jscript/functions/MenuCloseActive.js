// Params:
var d = window.ActiveDocument;
if (d != null) Documents.Close(d); else window.alert("Нет открытой схемы");
