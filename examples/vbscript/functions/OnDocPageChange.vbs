' Params: Doc, Page
window.alert "OnDocPageChange: " & Page.Name
