<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TRPBaseGrid</name>
    <message>
        <source>表格</source>
        <translation>Grid</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>预览表格</source>
        <translation>Preview the grid</translation>
    </message>
    <message>
        <source>打印</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>打印表格</source>
        <translation>Print the grid</translation>
    </message>
    <message>
        <source>PDF</source>
        <translation>PDF</translation>
    </message>
    <message>
        <source>输出为 PDF</source>
        <translation>Export as PDF</translation>
    </message>
    <message>
        <source>CSV</source>
        <translation>CSV</translation>
    </message>
    <message>
        <source>输出为 CSV</source>
        <translation>Export as CSV</translation>
    </message>
    <message>
        <source>Excel</source>
        <translation>Excel</translation>
    </message>
    <message>
        <source>输出为 Excel (XLSX)</source>
        <translation>Export as Excel (XLSX)</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>复制选中的行</source>
        <translation>Copy the selected rows</translation>
    </message>
    <message>
        <source>占比</source>
        <translation>Shares</translation>
    </message>
    <message>
        <source>累计占比、ABC 分类与其他行</source>
        <translation>Cumulative share, A/B/C class and the others row</translation>
    </message>
    <message>
        <source>比较</source>
        <translation>Compare</translation>
    </message>
    <message>
        <source>与上期或去年同期比较</source>
        <translation>Compare with the previous period or the same months a year earlier</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close the window</translation>
    </message>
</context>
<context>
    <name>TRPBaseOpt</name>
    <message>
        <source>报表条件</source>
        <translation>Report conditions</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>预览报表</source>
        <translation>Preview the report</translation>
    </message>
    <message>
        <source>打印</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>打印报表</source>
        <translation>Print the report</translation>
    </message>
    <message>
        <source>输出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>输出报表</source>
        <translation>Export the report</translation>
    </message>
    <message>
        <source>表格</source>
        <translation>Grid</translation>
    </message>
    <message>
        <source>以表格查看</source>
        <translation>View as a grid</translation>
    </message>
    <message>
        <source>图表</source>
        <translation>Chart</translation>
    </message>
    <message>
        <source>以图表查看</source>
        <translation>View as a chart</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close the form</translation>
    </message>
    <message>
        <source>条件</source>
        <translation>Conditions</translation>
    </message>
    <message>
        <source>报表样式</source>
        <translation>Style</translation>
    </message>
    <message>
        <source>标准样式</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>样式固定，列宽与字体依报表样式</source>
        <translation>Fixed style: column widths and fonts follow the report style</translation>
    </message>
    <message>
        <source>签核/备注</source>
        <translation>Sign-off/Note</translation>
    </message>
    <message>
        <source>签核代号</source>
        <translation>Sign-off</translation>
    </message>
    <message>
        <source>签核</source>
        <translation>Sign-off text</translation>
    </message>
    <message>
        <source>备注代号</source>
        <translation>Note</translation>
    </message>
</context>
</TS>
